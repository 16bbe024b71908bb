#include "frame/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using othreads::Event;

void SpinUntil(const std::function<bool()>& condition)
{
    while (!condition()) std::this_thread::yield();
}

TEST(Event, AutoResetSignalWithoutWaiterIsConsumedByOneWait)
{
    Event event(false);
    event.Set();
    EXPECT_TRUE(event.Wait());

    std::atomic<bool> released{false};
    std::thread second([&] {
        event.Wait();
        released = true;
    });
    SpinUntil([&] { return event.WaiterCount() == 1; });
    EXPECT_FALSE(released) << "the signal was consumed by the first Wait";
    event.Set();
    second.join();
    EXPECT_TRUE(released);
    EXPECT_EQ(event.WaiterCount(), 0);
}

constexpr int kThreads = 8;

// Queues kThreads waiters on a manual-reset event, sets it (and resets it at once when
// asked), and answers how many of them came out of their Wait.
int ReleasedByOneSet(Event& event, bool resetAtOnce)
{
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back([&] { released += event.Wait(); });
    SpinUntil([&] { return event.WaiterCount() == kThreads; });
    event.Set();
    if (resetAtOnce) event.Reset();
    for (auto& t : threads) t.join();
    return released;
}

TEST(Event, ManualResetReleasesEveryWaiterAndStaysSet)
{
    Event event(true);
    EXPECT_EQ(ReleasedByOneSet(event, false), kThreads);
    EXPECT_TRUE(event.Wait()) << "still set";
    EXPECT_TRUE(event.Wait());
    event.Reset();
    std::thread late([&] { event.Wait(); });
    SpinUntil([&] { return event.WaiterCount() == 1; });
    event.Set();
    late.join();
}

// A Set that a Reset follows at once still releases every thread queued before it: the
// waiters go by the Set, not by the event being set when they look again.
TEST(Event, ManualSetReleasesTheQueuedEvenWhenResetAtOnce)
{
    Event event(true);
    EXPECT_EQ(ReleasedByOneSet(event, true), kThreads);
    EXPECT_EQ(event.WaiterCount(), 0);
}

TEST(Event, SignalBelongsToTheQueuedWaiterNotToALateArrival)
{
    Event event(false);
    std::atomic<int> order{0};
    std::atomic<int> firstDone{0}, secondDone{0};
    std::thread first([&] {
        event.Wait();
        firstDone = ++order;
    });
    SpinUntil([&] { return event.WaiterCount() == 1; });
    event.Set();
    std::thread second([&] {
        event.Wait();
        secondDone = ++order;
    });
    // Exactly one of them may pass on one Set, and it must be the one that queued first.
    SpinUntil([&] { return order.load() == 1; });
    SpinUntil([&] { return firstDone != 0 && event.WaiterCount() == 1; });
    EXPECT_EQ(firstDone, 1);
    EXPECT_EQ(secondDone, 0);
    event.Set();
    first.join();
    second.join();
    EXPECT_EQ(secondDone, 2);
}

// Many waiters, several setters taking turns: every Set releases exactly one Wait.
TEST(Event, AutoResetUnderContentionNeitherLosesNorDoublesSignals)
{
    Event event(false);
    constexpr int kWaiters = 16;
    constexpr int kRounds = 200;
    constexpr int kTotal = kWaiters * kRounds;
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                event.Wait();
                ++released;
            }
        });
    }
    std::mutex turn;
    int sets = 0;
    std::atomic<int> doubled{0};
    for (int s = 0; s < 4; ++s) {
        threads.emplace_back([&] {
            for (;;) {
                std::lock_guard lock(turn);
                if (sets == kTotal) return;
                // One signal at a time: set, then hold the turn until a waiter took it.
                const int before = released.load();
                event.Set();
                ++sets;
                SpinUntil([&] { return released.load() > before; });
                if (released.load() != before + 1) ++doubled;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(released, kTotal);
    EXPECT_EQ(doubled, 0) << "one Set released two waiters";
    EXPECT_EQ(event.WaiterCount(), 0);
}

}  // namespace
