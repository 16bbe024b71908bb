// An event over a mutex and a condition variable.
//
// Manual reset: Set releases every waiter and the event stays set until Reset.
// Auto reset: Set releases exactly one waiter, the longest waiting; with nobody
// waiting it stays set until one Wait consumes it. A thread that arrives after
// the Set while others are queued waits: the signal belongs to a queued waiter.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace othreads {

class Event {
public:
    explicit Event(bool manualReset);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // Blocks until the event is set. Always true: a standard condition wait cannot fail.
    bool Wait();
    // Threads inside Wait right now.
    int WaiterCount();

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool signalled_ = false;
    const bool manualReset_;
    int waiters_ = 0;
    // Auto reset: queued waiters hold tickets; Set releases the lowest not yet released.
    std::uint64_t nextTicket_ = 0;
    std::uint64_t released_ = 0;
    // Manual reset: each Set opens a new generation, releasing everyone queued before it.
    std::uint64_t generation_ = 0;
};

}  // namespace othreads
