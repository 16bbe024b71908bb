#include "platform/NamedMutex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/support/FailingFlock.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace std::chrono_literals;
using platform::NamedMutex;

class NamedMutexTest : public ::testing::Test {
protected:
    testsupport::TempFolder folder_;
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
    const auto sleeps = clock_.Sleeps();
    EXPECT_EQ(sleeps.size(), 30000u / 50u);
    for (auto s : sleeps) EXPECT_EQ(s, NamedMutex::kPollInterval);

    auto other = NamedMutex::Acquire(dir_, "another device", clock_, 0ms);
    EXPECT_TRUE(other) << "other names are other locks";
    first.reset();
    EXPECT_TRUE(NamedMutex::Acquire(dir_, "hid:\\\\?\\5c2e#0001", clock_, 0ms));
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
    std::filesystem::remove_all(dir_);
    std::ofstream(dir_) << "not a folder";
    EXPECT_FALSE(NamedMutex::Acquire(dir_, "x", clock_, 0ms, &why));
    EXPECT_EQ(why, NamedMutex::Failure::kError);
}

TEST_F(NamedMutexTest, LockFolderAndFileAreOwnerOnly)
{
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

    const auto linkedDir = dir_.string() + "-link";
    std::filesystem::remove(linkedDir);
    std::filesystem::create_directory_symlink(dir_, linkedDir);
    EXPECT_FALSE(NamedMutex::Acquire(linkedDir, "y", clock_, 0ms));
}

TEST(LockFileName, KeepsPlainNamesAndEncodesTheRestDistinctly)
{
    EXPECT_EQ(platform::LockFileName("drive-E_1.lock"), "drive-E_1.lock");
    EXPECT_EQ(platform::LockFileName("a/b"), "a%2Fb");
    EXPECT_EQ(platform::LockFileName("a%2Fb"), "a%252Fb");
    EXPECT_EQ(platform::LockFileName(".."), "%2E.");
    EXPECT_EQ(platform::LockFileName(""), "%");
}

}  // namespace
