/*
 * Checks a thread wrapper that runs one function on its argument, keeps the result and signals
 * Done. The function is set before Start, and the result is read once Done has been waited for.
 */
#include "frame/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

int AddOne(void* argument)
{
    return *static_cast<int*>(argument) + 1;
}

TEST(WorkerThread, RunsTheFunctionAndReleasesEveryWaiterOfDone)
{
    othreads::WorkerThreadT<int> worker;
    int input = 41;
    worker.SetFunction(&AddOne, &input);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    // A waiter may reach Wait before or after the function ends; all four must get through either
    // way.
    for (int i = 0; i < 4; ++i) waiters.emplace_back([&] { released += worker.Done().Wait(); });
    worker.Start();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(released, 4);
    EXPECT_EQ(worker.GetResult(), 42);
    worker.Join();
    EXPECT_FALSE(worker.IsRunning());
}

TEST(WorkerThread, RestartRunsAgainWithFreshDone)
{
    othreads::WorkerThreadT<int> worker;
    int input = 1;
    worker.SetFunction(&AddOne, &input);
    for (int run = 0; run < 50; ++run) {
        input = run;
        worker.Start();
        // If Done were still set from the previous run, Wait could return early and GetResult give
        // the old value, run instead of run + 1.
        worker.Done().Wait();
        ASSERT_EQ(worker.GetResult(), run + 1);
    }
}

TEST(WorkerThread, WithoutFunctionDoesNothing)
{
    othreads::WorkerThreadT<int> worker;
    worker.Start();
    worker.Join();
    EXPECT_EQ(worker.GetResult(), 0);
    EXPECT_EQ(worker.Done().WaiterCount(), 0);
}

}  // namespace
