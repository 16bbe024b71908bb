/*
 * Counts nested operations so that the outermost Enter takes the drive's mutex and the matching
 * last Leave releases it.
 */
#include "families/shared/DriveTurn.h"

#include "frame/DWLogger.h"

namespace family {

bool DriveTurn::Enter(const std::string& serial, std::string* line)
{
    if (depth_ == 0 && !serial.empty() && !lockDir_.empty()) {
        platform::NamedMutex::Failure failure{};
        std::string error;
        const auto log = [&](const std::string& text) { DWLog(prefix_ + ": drive " + serial + ": " + text); };
        held_ = platform::NamedMutex::Acquire(lockDir_, "drive-" + serial, *clock_,
                                              platform::NamedMutex::kDefaultTimeout, &failure, &error, log);
        if (!held_) {
            *line = prefix_ + (failure == platform::NamedMutex::Failure::kTimedOut
                                   ? ": Device is in use by another application."
                                   : ": " + error);
            // Returns before the depth is raised, so a failed Enter must not be followed by a
            // Leave.
            return false;
        }
    }
    ++depth_;
    return true;
}

void DriveTurn::Leave()
{
    // With two nested operations the first Leave takes depth 2 to 1 and keeps the mutex; the
    // second reaches 0 and frees it.
    if (depth_ > 0 && --depth_ == 0) held_.reset();
}

}  // namespace family
