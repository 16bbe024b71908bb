// The job thread: one function per start, reusable, never destroyed while it runs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>

#include "app/Executor.h"

namespace tolvane::test {
namespace {

// A job that waits at its gate until the test opens it.
struct GatedJob {
    // A latch cannot be reset, so each GatedJob serves a single run. Waiting on started proves
    // that the job is inside Run before the test goes on; without it the test could act before the
    // job begins.
    std::latch started{1};
    std::latch gate{1};
    std::atomic<int> runs = 0;
    std::atomic<bool> ended = false;

    static int Run(void* self)
    {
        auto* job = static_cast<GatedJob*>(self);
        ++job->runs;
        job->started.count_down();
        job->gate.wait();
        job->ended = true;
        return 7;
    }
};

int AddOne(void* value)
{
    return *static_cast<int*>(value) + 1;
}

int Raise(void*)
{
    throw std::runtime_error("job failed");
}

class ExecutorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With no receiver object the lambda runs directly in the thread that emits the signal, so
        // no event loop is needed, but the counter must be atomic.
        QObject::connect(&executor_, &QThread::finished, [this] { ++finished_; });
    }

    Executor executor_;
    std::atomic<int> finished_ = 0;
};

TEST_F(ExecutorTest, RunsTheFunctionWithItsArgumentAndCanBeStartedAgain)
{
    int first = 41, second = 9;
    executor_.Execute(&AddOne, &first);
    executor_.wait();
    EXPECT_EQ(executor_.Result(), 42);
    executor_.Execute(&AddOne, &second);
    executor_.wait();
    EXPECT_EQ(executor_.Result(), 10);
    EXPECT_EQ(finished_, 2);
}

TEST_F(ExecutorTest, AnExceptionEndsTheJobAndFinishedStillFollows)
{
    executor_.Execute(&Raise, nullptr);
    executor_.wait();
    EXPECT_EQ(executor_.Result(), 0);
    EXPECT_EQ(finished_, 1);
}

TEST_F(ExecutorTest, ARunningJobIsNotStartedASecondTime)
{
    GatedJob job;
    executor_.Execute(&GatedJob::Run, &job);
    job.started.wait();
    int other = 1;
    // The gate is still shut, so this call meets a running job and is dropped, not queued: the
    // result stays 7, where AddOne would have given 2.
    executor_.Execute(&AddOne, &other);
    job.gate.count_down();
    executor_.wait();
    EXPECT_EQ(job.runs, 1);
    EXPECT_EQ(executor_.Result(), 7);
    EXPECT_EQ(finished_, 1);
}

TEST(ExecutorLifetime, DestroyingAnExecutorWaitsForItsJob)
{
    GatedJob job;
    auto executor = std::make_unique<Executor>();
    executor->Execute(&GatedJob::Run, &job);
    job.started.wait();
    std::latch destroying(1);
    // The main thread blocks in the destructor, so another thread must open the gate. The
    // countdown has to come before reset(), or neither thread could go on. The job is declared
    // before the executor and so outlives it.
    std::thread opener([&] {
        destroying.wait();
        job.gate.count_down();
    });
    destroying.count_down();
    executor.reset();
    EXPECT_TRUE(job.ended);
    opener.join();
}

}  // namespace
}  // namespace tolvane::test
