// The Windows-style codes the device layers report, one table for every backend.
#pragma once

namespace platform {

enum WinError : int {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,        // no such device or file
    kErrorAccessDenied = 5,        // permission denied
    kErrorGenFailure = 31,         // device failure or busy
    kErrorInvalidParameter = 87,   // bad parameter
    kErrorInsufficientBuffer = 122,
    kErrorSemTimeout = 121,        // time-out
    kErrorDeviceNotConnected = 1167,  // device gone
};

}  // namespace platform
