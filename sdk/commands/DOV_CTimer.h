// The SDK's wait timer: every timed wait of the SDK is a sleep on the clock it was made
// with (the command context's, so that tests wait on a manual clock).
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/Clock.h"

class DOV_CTimer {
public:
    // On the current command context's clock; the system clock when there is none.
    DOV_CTimer();
    explicit DOV_CTimer(platform::Clock& clock);
    virtual ~DOV_CTimer();
    DOV_CTimer(const DOV_CTimer&) = default;
    DOV_CTimer& operator=(const DOV_CTimer&) = default;

    // Waits the whole duration (nothing ever cuts a wait short).
    void Wait(std::chrono::milliseconds duration);
    platform::Clock& GetClock() const { return *clock_; }
    std::uint32_t GetState() const { return state_; }

private:
    platform::Clock* clock_;
    std::uint32_t state_ = 0;
};
