// Time and waiting, behind an interface so that no test waits for real.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

namespace platform {

class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint Now() = 0;
    virtual void SleepFor(std::chrono::milliseconds duration) = 0;
};

// The real steady clock; one per process.
Clock& SystemClock();

// The clock device layers wait on: the system clock, or, under the drive emulator (whose
// time-outs are decided by logic), a manual clock that skips every wait.
Clock& DeviceClock();

// A clock that moves only when told to or when someone sleeps on it; records the sleeps.
class ManualClock : public Clock {
public:
    TimePoint Now() override;
    void SleepFor(std::chrono::milliseconds duration) override;

    void Advance(std::chrono::milliseconds duration);
    std::vector<std::chrono::milliseconds> Sleeps() const;

private:
    mutable std::mutex mutex_;
    TimePoint now_{};
    std::vector<std::chrono::milliseconds> sleeps_;
};

}  // namespace platform
