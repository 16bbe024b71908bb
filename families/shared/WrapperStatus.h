// Status helpers of the SDK-driven wrappers: a status handed out with one line and a code,
// the failure of one SDK step, and an operation run under the wrapper's lock.
#pragma once

#include <mutex>
#include <string>

#include "families/shared/DriveTurn.h"
#include "frame/DWStatus.h"
#include "frame/IDeviceWrapper.h"

namespace family {

// A family's own lines for the SDK results 50 (in use), 56 (wrong password) and 57
// (too many attempts).
struct PasswordLines {
    const char* inUse;
    const char* wrongPassword;
    const char* tooManyAttempts;
};

// A new status with one line and a code; null when even that cannot be had.
IDWStatusPtr CodedStatus(int code, const char* line) noexcept;

// The error line of the tag, then the step's code and line; with passwordLines, 50, 56 and
// 57 give the family's lines of their own instead.
void FailStep(udw::DWStatus& status, const char* tag, int result, int code, const char* line,
              const PasswordLines* passwordLines);

// Runs the operation under the lock and hands its status out; an exception becomes code 2
// with the failure line.
template <class Body>
IDWStatusPtr RunLocked(std::recursive_mutex& lock, const char* failedLine, Body body) noexcept
{
    try {
        std::lock_guard<std::recursive_mutex> held(lock);
        udw::DWStatus result = body();
        udw::DWStatusGuard out;
        out->Merge(&result);
        return out.Handout();
    } catch (...) {
        return CodedStatus(2, failedLine);
    }
}

// RunLocked, the operation also in the turn of the drive whose serial drive holds (read
// under the lock): without the turn it fails with code 24 and the turn's line.
template <class Body>
IDWStatusPtr RunInTurn(std::recursive_mutex& lock, DriveTurn& turn, const char* drive, const char* failedLine,
                       Body body) noexcept
{
    return RunLocked(lock, failedLine, [&]() -> udw::DWStatus {
        std::string line;
        if (!turn.Enter(drive, &line)) {
            udw::DWStatus busy;
            busy.SetError(24, line.c_str());
            return busy;
        }
        const struct Leave {
            DriveTurn& turn;
            ~Leave() { turn.Leave(); }
        } leave{turn};
        return body();
    });
}

}  // namespace family
