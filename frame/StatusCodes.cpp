/*
 * Turns a status code into a fixed English text through one switch, with null for a code that has
 * none.
 */
#include "frame/StatusCodes.h"

namespace udw {

const char* StatusText(int code) noexcept
{
    // The texts are string literals, so the caller must not free them and may keep the pointer
    // while the library stays loaded. The switch runs over an int, not over StatusCode, so
    // compilers do not warn about an enumerator without a case: a new code needs its line added
    // here by hand.
    switch (code) {
    case kDeviceError: return "Device reported an error.";
    case kOperationFailed: return "Operation failed.";
    case kInitFailed: return "Failed to initialize DeviceSDK.";
    case kUninitFailed: return "Uninit failed.";
    case kDeviceTimeout: return "Timeout while waiting for the device.";
    case kSelectFailed: return "Failed to select active device.";
    case kEnumerationFailed: return "Device enumeration failed.";
    case kFormatFailed: return "Formatting device failed.";
    case kChangeUserPasswordFailed: return "Failed to change user password.";
    case kChangeAdminPasswordFailed: return "Failed to change administrative password.";
    case kLoginFailed: return "Login failed.";
    case kLogoutFailed: return "Logout failed.";
    // Differs from the text of kChangeUserPasswordFailed only by the missing full stop, so tell
    // the two apart by code and not by text.
    case kMasterChangeUserPasswordFailed: return "Failed to change user password";
    case kResetFailed: return "Failed to reset device.";
    case kHiddenWriteFailed: return "Failed to write into hidden area";
    case kHiddenReadFailed: return "Failed to read from hidden area";
    case kSecurePartitionNotFound: return "Security partition not found.";
    case kCdPartitionNotFound: return "CD partition not found.";
    case kWrongPassword: return "Wrong Password";
    case kPasswordTooShort: return "Input password too short.";
    case kPasswordTooLong: return "Input password too long.";
    case kAttemptsExceeded: return "Exceeded number of attempts.";
    case kDeviceInUse: return "Device is in use by another application.";
    case kPasswordUnchanged: return "New password must differ from the old password.";
    case kNotImplemented: return "Function not implemented.";
    case kCanceled: return "Operation canceled.";
    case kWaitEventFailed: return "Wait event failed.";
    case kDisableSecurePasswordFailed: return "Disable secure partition password failed.";
    case kResizeFailed: return "Resize secure partition failed.";
    case kFpInitialStateFailed: return "Failed to get check initial state from handle.";
    case kFpNameListFailed: return "Failed to get fpnamelist.";
    case kFpDeleteFailed: return "Failed to delete fp record.";
    case kFpChangeFailed: return "Failed to change fp record.";
    case kFpEnrollFailed: return "Failed to enroll fp.";
    case kFpIdentifyFailed: return "Failed to indentify fp.";
    // Reached by 0, by the gaps 17, 28 to 30 and 34, and by anything negative or above 40.
    // DWStatus::SetError accepts this null and then sets only the code, but building a std::string
    // from it is not allowed.
    default: return nullptr;
    }
}

}  // namespace udw
