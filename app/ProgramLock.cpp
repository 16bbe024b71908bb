/*
 * Makes one attempt, with a zero wait, to take the program's named mutex. A time-out then means
 * that another holder has it, while other failures pass on the mutex's own error text; on success
 * *refusal is left untouched.
 */
#include "app/ProgramLock.h"

#include <chrono>

#include "platform/Paths.h"

namespace tolvane {

std::optional<platform::NamedMutex> TakeProgramLock(const platform::Settings& settings, platform::Clock& clock,
                                                    std::string* refusal)
{
    platform::NamedMutex::Failure failure{};
    std::string error;
    std::optional<platform::NamedMutex> held = platform::NamedMutex::Acquire(
        platform::LockDir(settings), kProgramLockName, clock, std::chrono::milliseconds(0), &failure, &error);
    if (!held) *refusal = failure == platform::NamedMutex::Failure::kTimedOut ? kAnotherCopyText : error;
    return held;
}

}  // namespace tolvane
