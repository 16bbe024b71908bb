// A manual clock that also tells the test of each wait as it begins, before the clock moves:
// a test can hold a waiter there until what it waits for has happened.
#pragma once

#include <chrono>
#include <functional>

#include "platform/Clock.h"

namespace testsupport {

class HookedClock : public platform::ManualClock {
public:
    std::function<void(std::chrono::milliseconds)> onSleep;
    void SleepFor(std::chrono::milliseconds duration) override
    {
        if (onSleep) onSleep(duration);
        ManualClock::SleepFor(duration);
    }
};

}  // namespace testsupport
