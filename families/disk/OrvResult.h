// Result codes of the disk family's device layers, and the OS error behind a failure.
#pragma once

namespace disk {

inline constexpr int ORV_SUCCESS = 0;
inline constexpr int ORV_ERROR = -1;               // an OS call failed, or no (proper) answer in time
inline constexpr int ORV_INSUFFICIENT_SPACE = -2;  // a buffer is too small
inline constexpr int ORV_INVALID_ARG = -3;         // bad slot, offset or buffer
inline constexpr int ORV_NO_DEVICE_SET = -4;       // the system listed no devices
inline constexpr int ORV_MAPPED_FAILURE = -5;      // what the call stubs report for -1, -2 and -3
inline constexpr int ORV_CALL_CRASHED = -1234;     // the worker caught an exception

// The platform error (a WinError code) behind the last ORV_ERROR of one call, as the
// Windows layers kept it in the thread's last error.
class LastError {
public:
    int Fail(int osError)
    {
        code_ = osError;
        return ORV_ERROR;
    }
    void Set(int osError) { code_ = osError; }
    int Code() const { return code_; }
    void Clear() { code_ = 0; }

private:
    int code_ = 0;
};

}  // namespace disk
