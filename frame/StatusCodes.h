// The status codes shared by every family, with the texts of the flash families.
#pragma once

namespace udw {

enum StatusCode : int {
    kOk = 0,
    kDeviceError = 1,
    kOperationFailed = 2,
    kInitFailed = 3,
    kUninitFailed = 4,
    kDeviceTimeout = 5,
    kSelectFailed = 6,
    kEnumerationFailed = 7,
    kFormatFailed = 8,
    kChangeUserPasswordFailed = 9,
    kChangeAdminPasswordFailed = 10,
    kLoginFailed = 11,
    kLogoutFailed = 12,
    kMasterChangeUserPasswordFailed = 13,
    kResetFailed = 14,
    kHiddenWriteFailed = 15,
    kHiddenReadFailed = 16,
    kSecurePartitionNotFound = 18,
    kCdPartitionNotFound = 19,
    kWrongPassword = 20,
    kPasswordTooShort = 21,
    kPasswordTooLong = 22,
    kAttemptsExceeded = 23,
    kDeviceInUse = 24,
    kPasswordUnchanged = 25,
    kNotImplemented = 26,
    kCanceled = 27,
    kWaitEventFailed = 31,
    kDisableSecurePasswordFailed = 32,
    kResizeFailed = 33,
    kFpInitialStateFailed = 35,
    kFpNameListFailed = 36,
    kFpDeleteFailed = 37,
    kFpChangeFailed = 38,
    kFpEnrollFailed = 39,
    kFpIdentifyFailed = 40,
};

// The text of a code, or null for 0 and for the codes no family uses.
const char* StatusText(int code) noexcept;

}  // namespace udw
