/*
 * Checks two ways of replacing a file as a whole. ReplacingFile is opened, written and committed,
 * and one destroyed before Commit must leave the folder as it was; ReplacePrivateFile does the
 * work in one call, with the folder, the file name, the contents and a temporary name. The tests
 * then look at contents, mode bits and the number of folder entries, the last of which shows up
 * temporary files left behind.
 */
#include "platform/ReplacingFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/ReplacePrivateFile.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Looks at the path itself, not at what a link leads to. On failure it gives 01000, which lies
// outside the 0777 mask and so equals no real mode.
unsigned ModeOf(const fs::path& path)
{
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 01000;
}

std::ptrdiff_t Entries(const fs::path& folder)
{
    return std::distance(fs::directory_iterator(folder), {});
}

// Sets the umask for one test and puts the old one back.
struct Umask {
    // umask returns the mask it replaces, which is the only way it tells the old one. The mask
    // belongs to the whole process, hence the restoring destructor.
    explicit Umask(mode_t mask) : old(::umask(mask)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

TEST(ReplacingFile, KeepsTheTargetsModeOrTakesTheUmasksAndLeavesNoPartBehind)
{
    const Umask mask(022);
    // With no file to copy from, the mode is 0666 without the bits of 022, which is 0644. The two
    // existing modes differ from that, so a mode taken from the umask would show.
    const struct {
        std::optional<unsigned> existing;
        unsigned expected;
    } rows[] = {{0640, 0640}, {0604, 0604}, {std::nullopt, 0644}};
    for (const auto& r : rows) {
        const testsupport::TempFolder folder;
        const fs::path target = folder.Path() / "target";
        if (r.existing) {
            WriteText(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), *r.existing), 0);
        }
        {
            // Goes out of scope without Commit, so its destructor has to remove what was written.
            platform::ReplacingFile dropped(target.string());
            ASSERT_TRUE(dropped.Open());
            ASSERT_TRUE(dropped.Write("part", 4));
        }
        EXPECT_EQ(Entries(folder.Path()), r.existing ? 1 : 0);
        platform::ReplacingFile out(target.string());
        ASSERT_TRUE(out.Open());
        ASSERT_TRUE(out.Write("new", 3));
        ASSERT_TRUE(out.Commit());
        EXPECT_EQ(ReadText(target), "new");
        EXPECT_EQ(ModeOf(target), r.expected);
        EXPECT_EQ(Entries(folder.Path()), 1);
    }
}

// A link at the target is replaced, not followed: the new file is this user's with an
// ordinary create's mode, whatever owner and mode the file it led to has, which keeps its
// contents.
TEST(ReplacingFile, ALinkAtTheTargetBecomesAFileOfThisUsersOwn)
{
    const Umask mask(022);
    const testsupport::TempFolder folder;
    const fs::path pointed = folder.Path() / "pointed";
    const fs::path target = folder.Path() / "target";
    WriteText(pointed, "theirs");
    // Unlike 0644, so a mode copied from the file behind the link would be noticed.
    ASSERT_EQ(::chmod(pointed.c_str(), 0606), 0);
    // Only root can give a file away. Run as another user, the owner check below cannot tell the
    // two files' owners apart.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(pointed.c_str(), 65534, 65534), 0);
    }
    fs::create_symlink(pointed, target);

    platform::ReplacingFile out(target.string());
    ASSERT_TRUE(out.Open());
    ASSERT_TRUE(out.Write("new", 3));
    ASSERT_TRUE(out.Commit());
    struct stat info{};
    // lstat, because stat would follow a link still in place and report a regular file.
    ASSERT_EQ(::lstat(target.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(ReadText(target), "new");
    EXPECT_EQ(ReadText(pointed), "theirs");
}

TEST(ReplacePrivateFile, WritesA0600FileInA0700FolderThroughNoLink)
{
    const testsupport::TempFolder home;
    const fs::path folder = home.Path() / "private";
    // The folder does not exist yet, so this call has to create it as well.
    ASSERT_TRUE(platform::ReplacePrivateFile(folder, "file", "first", ".file.1"));
    EXPECT_EQ(ReadText(folder / "file"), "first");
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(folder / "file"), 0600u);

    // An existing folder is made private again.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_TRUE(platform::ReplacePrivateFile(folder, "file", "second", ".file.2"));
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ReadText(folder / "file"), "second");

    // A temporary name already taken: refused, and neither file is touched.
    WriteText(folder / ".file.3", "someone else's");
    EXPECT_FALSE(platform::ReplacePrivateFile(folder, "file", "third", ".file.3"));
    EXPECT_EQ(ReadText(folder / "file"), "second");
    EXPECT_EQ(ReadText(folder / ".file.3"), "someone else's");

    // A link in place of the folder: nothing written through it.
    const fs::path linked = home.Path() / "linked";
    fs::create_symlink(folder, linked);
    EXPECT_FALSE(platform::ReplacePrivateFile(linked, "other", "fourth", ".other.4"));
    EXPECT_FALSE(fs::exists(folder / "other"));
    // Just "file" and ".file.3" remain: the temporary names of the two successful calls are gone,
    // and the refused call through the link left none.
    EXPECT_EQ(Entries(folder), 2);
}

}  // namespace
