/*
 * Checks a lock known by name and kept as a file in a folder: it shuts out a second holder, passes
 * on in turn, tells its failures apart and keeps folder and file private. Waiting goes through the
 * clock handed to Acquire, so the tests can read the sleeps a waiter asked for, and the test with
 * two threads uses the sleep hook to stop each at a known point. A lock is held while the object
 * Acquire returned is alive, and resetting or destroying that object lets it go.
 */
#include "platform/NamedMutex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/FailingFlock.h"
#include "tests/support/HookedClock.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace std::chrono_literals;
using platform::NamedMutex;

class NamedMutexTest : public ::testing::Test {
protected:
    testsupport::TempFolder folder_;
    // Initialised from folder_, so it must stay declared after it. Nothing creates this folder
    // beforehand: the first Acquire does, unless a test makes it itself.
    const std::filesystem::path dir_ = folder_.Path() / "locks";
    platform::ManualClock clock_;
};

TEST_F(NamedMutexTest, SecondHolderWaitsUntilTimeOutPollingTheClock)
{
    auto first = NamedMutex::Acquire(dir_, "hid:\\\\?\\5c2e#0001", clock_, NamedMutex::kDefaultTimeout);
    ASSERT_TRUE(first);
    NamedMutex::Failure why{};
    auto second = NamedMutex::Acquire(dir_, "hid:\\\\?\\5c2e#0001", clock_, NamedMutex::kDefaultTimeout, &why);
    EXPECT_FALSE(second);
    EXPECT_EQ(why, NamedMutex::Failure::kTimedOut);
    // Polls of 1, 2, 4 ... ms, then of 50 ms each, until the 30 s are up.
    const auto sleeps = clock_.Sleeps();
    // More than six sleeps, so that the run reaches the constant interval as well as the doubling
    // ones.
    ASSERT_GT(sleeps.size(), 6u);
    std::chrono::milliseconds waited{0};
    for (std::size_t i = 0; i < sleeps.size(); ++i) {
        // The doubling covers i = 0 to 5, that is 1 to 32 ms and 63 ms together; doubling once
        // more would give 64 ms, past the 50 ms interval.
        EXPECT_EQ(sleeps[i], i < 6 ? NamedMutex::kFirstPoll * (1 << i) : NamedMutex::kPollInterval) << i;
        waited += sleeps[i];
    }
    EXPECT_GE(waited, NamedMutex::kDefaultTimeout);
    // The last sleep is a whole interval and not cut to the time left, so the wait may overshoot
    // by less than one: 63 ms and 599 polls of 50 ms make 30013 ms.
    EXPECT_LT(waited, NamedMutex::kDefaultTimeout + NamedMutex::kPollInterval);

    // A time-out of 0 ms still makes one attempt, which is enough for a free lock.
    auto other = NamedMutex::Acquire(dir_, "another device", clock_, 0ms);
    EXPECT_TRUE(other) << "other names are other locks";
    first.reset();
    EXPECT_TRUE(NamedMutex::Acquire(dir_, "hid:\\\\?\\5c2e#0001", clock_, 0ms));
}

// A holder that lets go and at once asks again, while another waits: the waiter has it
// first, and both say in their logs that they waited. The waiter is held in its first poll
// until the holder has let go and asked again.
TEST_F(NamedMutexTest, AWaiterGoesBeforeAHolderThatTakesTheLockAgain)
{
    const std::string name = "settings-VDX5104A00000001";
    auto holder = NamedMutex::Acquire(dir_, name, clock_, 0ms);
    ASSERT_TRUE(holder);
    std::vector<std::string> order;  // who had the lock, in turn
    std::mutex orderLock;
    // Called from both threads, hence the mutex around the vector.
    const auto had = [&](const char* who) {
        std::lock_guard guard(orderLock);
        order.push_back(who);
    };
    std::promise<void> waiting, holderAsks, waiterDone;
    testsupport::HookedClock waiterClock;
    waiterClock.onSleep = [&, first = true](std::chrono::milliseconds) mutable {
        // Only the first sleep takes part in the hand-over: a second set_value or get_future on
        // the same promise would throw.
        if (!first) return;
        first = false;
        waiting.set_value();
        holderAsks.get_future().wait();
    };
    std::vector<std::string> waiterLog;
    // Up to the join below, no ASSERT may be used: its early return would destroy a joinable
    // thread, which ends the process.
    std::thread waiter([&] {
        auto held = NamedMutex::Acquire(dir_, name, waiterClock, NamedMutex::kDefaultTimeout, nullptr, nullptr,
                                        [&](const std::string& line) { waiterLog.push_back(line); });
        if (held) had("waiter");
        held.reset();
        // Set even when Acquire failed, or the holder's hook would wait for it without end.
        waiterDone.set_value();
    });
    // The waiter has now found the lock taken and is in its first sleep, so it was there before
    // the holder lets go.
    waiting.get_future().wait();
    holder.reset();
    testsupport::HookedClock holderClock;
    std::future<void> waiterFinished = waiterDone.get_future();
    holderClock.onSleep = [&, first = true](std::chrono::milliseconds) mutable {
        if (!first) return;
        first = false;
        holderAsks.set_value();  // the waiter polls again only now
        // Keeps the holder in its first sleep until the waiter has had the lock and released it,
        // which fixes the order without any real delay.
        waiterFinished.wait();
    };
    std::vector<std::string> holderLog;
    holder = NamedMutex::Acquire(dir_, name, holderClock, NamedMutex::kDefaultTimeout, nullptr, nullptr,
                                 [&](const std::string& line) { holderLog.push_back(line); });
    if (holder) had("holder");
    // Without a sleep the hook did not run, and the waiter would still be blocked on this promise,
    // so the join would hang instead of the order check failing.
    if (holderClock.Sleeps().empty()) holderAsks.set_value();  // it did not wait
    waiter.join();
    EXPECT_EQ(order, (std::vector<std::string>{"waiter", "holder"}));
    for (const auto* log : {&waiterLog, &holderLog}) {
        ASSERT_EQ(log->size(), 2u);
        EXPECT_NE(log->front().find("is held elsewhere: waiting for its turn, up to 30000 ms"), std::string::npos)
            << log->front();
        EXPECT_NE(log->back().find(": taken after "), std::string::npos) << log->back();
    }
}

TEST_F(NamedMutexTest, FailuresTellAMissingLockFromAFailedWait)
{
    NamedMutex::Failure why{};
    {
        const testsupport::ScopedFailingFlock failing;
        EXPECT_FALSE(NamedMutex::Acquire(dir_, "x", clock_, NamedMutex::kDefaultTimeout, &why));
        EXPECT_EQ(why, NamedMutex::Failure::kWaitFailed);
        EXPECT_TRUE(clock_.Sleeps().empty()) << "a failed wait is not tried again";
    }
    // A plain file now stands where the folder should be, so the lock cannot even be set up. The
    // variable still holds kWaitFailed from above, so kError must have been written by this call.
    std::filesystem::remove_all(dir_);
    std::ofstream(dir_) << "not a folder";
    EXPECT_FALSE(NamedMutex::Acquire(dir_, "x", clock_, 0ms, &why));
    EXPECT_EQ(why, NamedMutex::Failure::kError);
}

TEST_F(NamedMutexTest, LockFolderAndFileAreOwnerOnly)
{
    // The returned lock is a temporary and is gone after this statement; the checks below rely on
    // the folder and file outlasting it.
    ASSERT_TRUE(NamedMutex::Acquire(dir_, "x", clock_, 0ms));
    EXPECT_EQ(std::filesystem::status(dir_).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    struct stat st{};
    ASSERT_EQ(stat((dir_ / "x").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(NamedMutexTest, LinksAreNotFollowed)
{
    std::filesystem::create_directories(dir_);
    const auto target = dir_.string() + "-target";
    std::ofstream(target) << "keep";
    std::filesystem::create_symlink(target, dir_ / "victim");
    NamedMutex::Failure why{};
    EXPECT_FALSE(NamedMutex::Acquire(dir_, "victim", clock_, 0ms, &why));
    EXPECT_EQ(why, NamedMutex::Failure::kError);

    // Here the folder itself is reached through a link, while the lock's own name is an ordinary
    // one.
    const auto linkedDir = dir_.string() + "-link";
    std::filesystem::remove(linkedDir);
    std::filesystem::create_directory_symlink(dir_, linkedDir);
    EXPECT_FALSE(NamedMutex::Acquire(linkedDir, "y", clock_, 0ms));
}

TEST(LockFileName, KeepsPlainNamesAndEncodesTheRestDistinctly)
{
    EXPECT_EQ(platform::LockFileName("drive-E_1.lock"), "drive-E_1.lock");
    EXPECT_EQ(platform::LockFileName("a/b"), "a%2Fb");
    // The percent sign is encoded too, as %25; otherwise this name and "a/b" would share one file.
    EXPECT_EQ(platform::LockFileName("a%2Fb"), "a%252Fb");
    // Encoding the first dot is enough to keep the name from meaning the parent folder. Dots
    // inside a plain name stay, as in the first row.
    EXPECT_EQ(platform::LockFileName(".."), "%2E.");
    // An empty name still needs a file of its own: a lone percent sign, which differs from an
    // encoded character because no two hex digits follow.
    EXPECT_EQ(platform::LockFileName(""), "%");
}

}  // namespace
