// One copy of the program at a time: the lock in the settings' lock folder is refused at
// once, without a wait, while another holds it, and taken again once it is let go; a lock
// that cannot be made is refused with its reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/ProgramLock.h"
#include "tests/support/TempFolder.h"

namespace tolvane::test {
namespace {

TEST(ProgramLock, IsRefusedAtOnceWhileAnotherCopyHoldsIt)
{
    const testsupport::TempFolder folder;
    platform::Settings settings;
    settings.Set("paths", "lock_dir", (folder.Path() / "locks").string());
    platform::ManualClock clock;
    std::string refusal;
    std::optional<platform::NamedMutex> first = TakeProgramLock(settings, clock, &refusal);
    ASSERT_TRUE(first) << refusal;
    EXPECT_FALSE(TakeProgramLock(settings, clock, &refusal));
    EXPECT_EQ(refusal, kAnotherCopyText);
    EXPECT_TRUE(clock.Sleeps().empty()) << "the refusal waited";
    first.reset();
    EXPECT_TRUE(TakeProgramLock(settings, clock, &refusal)) << refusal;
}

// Without a lock no copy can tell another is running: the program does not start either. A
// lock folder that another user could change is no lock: its lock file removed, a second
// copy would take a new one beside the first.
TEST(ProgramLock, ALockFolderThatCannotBeUsedIsRefusedWithItsReason)
{
    struct Case {
        const char* name;
        const char* folder;  // under the test's own
        std::function<void(const std::filesystem::path& locks)> make;
        const char* why;
        bool rootOnly = false;  // only root gives a folder away
    };
    const Case cases[] = {
        {"to be made in a folder writable by others", "open/locks",
         [](const std::filesystem::path& locks) {
             std::filesystem::create_directories(locks.parent_path());
             std::filesystem::permissions(locks.parent_path(), std::filesystem::perms::all);
         },
         "is writable by group or others"},
        {"writable by others", "locks",
         [](const std::filesystem::path& locks) {
             std::filesystem::create_directories(locks);
             std::filesystem::permissions(locks, std::filesystem::perms::all);
         },
         "is writable by group or others"},
        {"of another user", "locks",
         [](const std::filesystem::path& locks) {
             std::filesystem::create_directories(locks);
             ASSERT_EQ(chown(locks.c_str(), 65534, static_cast<gid_t>(-1)), 0);
         },
         "is owned by uid 65534, neither root nor the running user", true},
    };
    for (const Case& c : cases) {
        if (c.rootOnly && geteuid() != 0) continue;
        SCOPED_TRACE(c.name);
        const testsupport::TempFolder folder;
        const std::filesystem::path locks = folder.Path() / c.folder;
        c.make(locks);
        platform::Settings settings;
        settings.Set("paths", "lock_dir", locks.string());
        platform::ManualClock clock;
        std::string refusal;
        EXPECT_FALSE(TakeProgramLock(settings, clock, &refusal));
        EXPECT_NE(refusal.find(locks.string()), std::string::npos) << refusal;
        EXPECT_NE(refusal.find(c.why), std::string::npos) << refusal;
    }
}

}  // namespace
}  // namespace tolvane::test
