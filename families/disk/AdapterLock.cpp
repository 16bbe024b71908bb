/*
 * Gives callers one process-wide answer for an adapter lock by turning the outcome of the named
 * mutex into a Windows-style code.
 */
#include "families/disk/AdapterLock.h"

#include "frame/DWLogger.h"
#include "platform/WinError.h"

namespace disk {

int LockAdapter(const AdapterLocks& locks, const std::string& what, std::optional<platform::NamedMutex>* held)
{
    // Success here leaves *held empty, so 0 does not prove that a lock is held.
    if (locks.dir.empty()) return 0;
    platform::NamedMutex::Failure failure{};
    std::string error;
    *held = platform::NamedMutex::Acquire(locks.dir, what, *locks.clock, platform::NamedMutex::kDefaultTimeout,
                                          &failure, &error, [](const std::string& line) { DWLog("DWOvHdd: " + line); });
    if (*held) return 0;
    // A timeout returns without logging the error text; other failures log it and become code 5.
    if (failure == platform::NamedMutex::Failure::kTimedOut) return platform::kErrorSemTimeout;
    DWLog("DWOvHdd: " + error);
    return platform::kErrorAccessDenied;
}

}  // namespace disk
