/*
 * Maps the platform codes that the disk layers record to fixed phrases for log lines.
 */
#include "families/disk/OsErrorText.h"

#include "platform/WinError.h"

namespace disk {

std::string FormatOsError(int code)
{
    switch (code) {
    // Also seen on failures that recorded no platform error, such as a caught exception, because
    // the code is cleared before each call.
    case platform::kErrorSuccess: return "no error";
    case platform::kErrorFileNotFound: return "no such device or file";
    case platform::kErrorAccessDenied: return "access denied";
    case platform::kErrorGenFailure: return "device failure or busy";
    case platform::kErrorInvalidParameter: return "bad parameter";
    case platform::kErrorInsufficientBuffer: return "buffer too small";
    case platform::kErrorSemTimeout: return "time-out";
    case platform::kErrorDeviceNotConnected: return "device gone";
    default: return "unknown error";
    }
}

}  // namespace disk
