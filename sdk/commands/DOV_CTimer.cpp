/*
 * Sleeps on a clock picked once, when the timer is made, so installing another context later does
 * not change the clock of an existing timer.
 */
#include "sdk/commands/DOV_CTimer.h"

#include "sdk/commands/CommandContext.h"

namespace {

platform::Clock& ContextClock()
{
    const std::shared_ptr<CommandContext> context = CommandContext::Installed();
    return context ? context->Clock() : platform::DeviceClock();
}

}  // namespace

DOV_CTimer::DOV_CTimer() : clock_(&ContextClock()) {}

DOV_CTimer::DOV_CTimer(platform::Clock& clock) : clock_(&clock) {}

DOV_CTimer::~DOV_CTimer()
{
    state_ = 0;
}

void DOV_CTimer::Wait(std::chrono::milliseconds duration)
{
    clock_->SleepFor(duration);
}
