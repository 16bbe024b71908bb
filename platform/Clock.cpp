/*
 * Provides the real clock, a manual one, and the choice between them for device code. The manual
 * clock's methods share one mutex, so threads may use it together.
 */
#include "platform/Clock.h"

#include <cstdlib>
#include <thread>

#include "platform/Devices.h"

namespace platform {
namespace {

class SteadyClock final : public Clock {
public:
    TimePoint Now() override { return std::chrono::steady_clock::now(); }
    void SleepFor(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Clock& SystemClock()
{
    static SteadyClock clock;
    return clock;
}

Clock& DeviceClock()
{
    static ManualClock skipping;
    // Read anew at each call; an empty variable counts as unset.
    const char* emulator = std::getenv(kEmulatorVariable);
    return emulator && *emulator ? static_cast<Clock&>(skipping) : SystemClock();
}

Clock::TimePoint ManualClock::Now()
{
    std::lock_guard lock(mutex_);
    return now_;
}

// Returns at once. Sleeps of 50 ms and 20 ms put Now 70 ms ahead and are recorded separately,
// while Advance leaves no record.
void ManualClock::SleepFor(std::chrono::milliseconds duration)
{
    std::lock_guard lock(mutex_);
    sleeps_.push_back(duration);
    now_ += duration;
}

void ManualClock::Advance(std::chrono::milliseconds duration)
{
    std::lock_guard lock(mutex_);
    now_ += duration;
}

std::vector<std::chrono::milliseconds> ManualClock::Sleeps() const
{
    std::lock_guard lock(mutex_);
    return sleeps_;
}

}  // namespace platform
