/*
 * Exercises UpdateLetterTable on real files in a temporary folder. An update takes a lock, loads
 * the table, lets a callback reconcile it with the volumes present and stores it if it changed.
 * The tests look at the file from outside: its text, mode, owner and inode, and what happens when
 * something else stands in its place or the lock is held.
 */
#include "platform/linux/LetterTableFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/NamedMutex.h"
#include "platform/WinError.h"
#include "tests/support/TempFolder.h"

namespace {

using platform::LetterTable;
using platform::UpdateLetterTable;
using platform::VolumeKey;

class LetterTableFileTest : public ::testing::Test {
protected:
    // Runs one update and returns its error code. The letters are set inside the callback, so they
    // stay as they were if the update fails before calling it.
    int Give(const std::vector<VolumeKey>& keys, std::vector<char>* letters = nullptr)
    {
        return UpdateLetterTable(file_, clock_, [&](LetterTable& t) {
            const auto given = t.Reconcile(keys);
            if (letters) *letters = given;
        });
    }

    static std::string Read(const std::filesystem::path& p)
    {
        std::ifstream in(p);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The two paths below are built from this member, so the order of declaration matters.
    testsupport::TempFolder folder_;
    const std::filesystem::path root_ = folder_.Path();
    // The fixture does not create "run"; in the first test the update has to do so, with mode
    // 0700.
    const std::filesystem::path file_ = root_ / "run" / "letters";
    platform::ManualClock clock_;
};

TEST_F(LetterTableFileTest, IsSharedThroughItsFileAndReadableByItsOwnerOnly)
{
    ASSERT_EQ(Give({{7, 0}, {7, 1}}), platform::kErrorSuccess);
    EXPECT_EQ(Read(file_), "D 7 0\nE 7 1\n");
    struct stat st {};
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(file_.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Another process (another update) sees the same letters.
    std::vector<char> letters;
    // The keys come in reverse, and the letters follow the order of the keys, not of the file.
    ASSERT_EQ(Give({{7, 1}, {7, 0}}, &letters), platform::kErrorSuccess);
    EXPECT_EQ(letters, (std::vector<char>{'E', 'D'}));
}

TEST_F(LetterTableFileTest, RefusesATableThatIsALinkOrNotItsOwners)
{
    std::filesystem::create_directories(file_.parent_path());
    const auto elsewhere = root_ / "elsewhere";
    std::ofstream(elsewhere) << "keep\n";
    std::filesystem::create_symlink(elsewhere, file_);
    EXPECT_EQ(Give({{1, 0}}), platform::kErrorAccessDenied);
    EXPECT_EQ(Read(elsewhere), "keep\n") << "the link's target is never written";

    std::filesystem::remove(file_);
    std::filesystem::create_directory(file_);
    EXPECT_EQ(Give({{1, 0}}), platform::kErrorAccessDenied) << "not a plain file";
    std::filesystem::remove(file_);
}

TEST_F(LetterTableFileTest, RefusesATablePlantedByAnotherUser)
{
    if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    std::filesystem::create_directories(file_.parent_path());
    std::ofstream(file_) << "D 1 0\n";
    // The group ID -1 leaves the group alone. The text is a well-formed table, so the owner is the
    // reason to refuse it.
    ASSERT_EQ(chown(file_.c_str(), 65534, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(Give({{1, 0}}), platform::kErrorAccessDenied);
}

TEST_F(LetterTableFileTest, UnchangedTablesAreNotRewrittenAndStaleTemporariesDoNotBlock)
{
    ASSERT_EQ(Give({{3, 0}}), platform::kErrorSuccess);
    std::ofstream(file_.string() + ".new") << "left by a writer that died";
    struct stat before {};
    stat(file_.c_str(), &before);
    ASSERT_EQ(Give({{3, 0}}), platform::kErrorSuccess);
    struct stat after {};
    stat(file_.c_str(), &after);
    // Replacing the file by renaming a new one over it would normally change the inode.
    EXPECT_EQ(before.st_ino, after.st_ino) << "no change, no write";
    // A second volume forces a write while the stale ".new" file is still there.
    ASSERT_EQ(Give({{3, 0}, {4, 0}}), platform::kErrorSuccess);
    EXPECT_EQ(Read(file_), "D 3 0\nE 4 0\n");
}

TEST_F(LetterTableFileTest, WaitsForTheLockThroughTheClockAndGivesUp)
{
    // Holds the lock in the table's folder under the name the update uses, so the update has to
    // wait.
    const auto held =
        platform::NamedMutex::Acquire(file_.parent_path(), "letters.lock", clock_, std::chrono::milliseconds(0));
    ASSERT_TRUE(held);
    EXPECT_EQ(Give({{1, 0}}), platform::kErrorSemTimeout);
    // The waits are recorded by the manual clock, so the test takes no real time.
    EXPECT_FALSE(clock_.Sleeps().empty());
    EXPECT_FALSE(std::filesystem::exists(file_));
}

}  // namespace
