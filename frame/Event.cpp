/*
 * Parks threads on one condition variable, with the changing fields guarded by the mutex. A
 * manual-reset Set bumps generation_, so its waiters get through even if Reset follows at once. An
 * auto-reset Set raises released_, and a waiter leaves once that passes its ticket.
 */
#include "frame/Event.h"

namespace othreads {

Event::Event(bool manualReset) : manualReset_(manualReset) {}

void Event::Set()
{
    std::lock_guard lock(mutex_);
    if (manualReset_) {
        signalled_ = true;
        ++generation_;
        condition_.notify_all();
        return;
    }
    if (released_ < nextTicket_) {
        // Hand the signal to the longest-waiting thread; it is consumed on the way.
        ++released_;
        // Wakes all, as notify_one might pick a thread whose ticket is not due.
        condition_.notify_all();
        return;
    }
    signalled_ = true;
}

void Event::Reset()
{
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool Event::Wait()
{
    std::unique_lock lock(mutex_);
    if (signalled_) {
        if (!manualReset_) signalled_ = false;
        return true;
    }
    ++waiters_;
    if (manualReset_) {
        const std::uint64_t generation = generation_;
        condition_.wait(lock, [&] { return generation_ != generation; });
    } else {
        const std::uint64_t ticket = nextTicket_++;
        // With tickets 0 and 1 waiting, one Set makes released_ 1, which frees ticket 0 only.
        condition_.wait(lock, [&] { return released_ > ticket; });
    }
    --waiters_;
    return true;
}

int Event::WaiterCount()
{
    std::lock_guard lock(mutex_);
    return waiters_;
}

}  // namespace othreads
