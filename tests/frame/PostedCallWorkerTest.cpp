// The posted-call worker: every call runs on the one worker thread, the caller returns only
// once its call has ended, and a stopped worker answers kNoWorker without running anything.
#include "frame/PostedCallWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Answers twice its id and word 0, and leaves its id where the caller looks after.
class Doubler final : public othreads::PostedCallWorker<int, 2> {
public:
    ~Doubler() override { StopWorker(); }

    std::atomic<bool> holdCalls{false};
    std::atomic<bool> inCall{false};
    int lastId = 0;  // written by the worker, read by the caller after each call
    int runs = 0;
    std::thread::id ranOn;

private:
    int DispatchCall(int id) override
    {
        inCall = true;
        while (holdCalls) std::this_thread::yield();
        ++runs;
        ranOn = std::this_thread::get_id();
        lastId = id;
        return id * 2 + W<int>(0);
    }
};

TEST(PostedCallWorker, EachCallRunsOnTheWorkerAndHasEndedWhenTheCallerReturns)
{
    Doubler worker;
    std::thread::id first;
    for (int i = 1; i <= 2000; ++i) {
        ASSERT_EQ(worker.Post(i, {i % 7}), i * 2 + i % 7);
        ASSERT_EQ(worker.lastId, i) << "the call had not ended";
        if (i == 1) first = worker.ranOn;
        ASSERT_EQ(worker.ranOn, first) << "one worker thread";
    }
    EXPECT_NE(first, std::this_thread::get_id());
    EXPECT_EQ(worker.runs, 2000);
}

TEST(PostedCallWorker, AStoppedWorkerAnswersNoWorkerAndRunsNothing)
{
    Doubler never;
    never.StopWorker();
    EXPECT_EQ(never.Post(1, {}), Doubler::kNoWorker) << "stopped before it started";
    Doubler worker;
    EXPECT_EQ(worker.Post(3, {}), 6);
    worker.StopWorker();
    worker.StopWorker();
    EXPECT_EQ(worker.Post(4, {}), Doubler::kNoWorker);
    EXPECT_EQ(never.runs + worker.runs, 1);
}

// A stop that comes while a call runs lets it end and answer; the next call is refused.
TEST(PostedCallWorker, AStopDuringACallLetsItEnd)
{
    Doubler worker;
    worker.holdCalls = true;
    int answer = 0;
    std::thread caller([&] { answer = worker.Post(5, {1}); });
    while (!worker.inCall) std::this_thread::yield();
    std::thread stopper([&] { worker.StopWorker(); });
    worker.holdCalls = false;
    stopper.join();
    caller.join();
    EXPECT_EQ(answer, 11);
    EXPECT_EQ(worker.Post(6, {}), Doubler::kNoWorker);
    EXPECT_EQ(worker.runs, 1);
}

}  // namespace
