// One copy of the program at a time: the lock in the settings' lock folder is refused at
// once, without a wait, while another holds it, and taken again once it is let go; a lock
// that cannot be made is refused with its reason.
#include <gtest/gtest.h>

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

// Without a lock no copy can tell another is running: the program does not start either.
TEST(ProgramLock, ALockFolderThatCannotBeMadeIsRefusedWithItsReason)
{
    const testsupport::TempFolder folder;
    platform::Settings settings;
    settings.Set("paths", "lock_dir", (folder.Path() / "missing" / "locks").string());
    platform::ManualClock clock;
    std::string refusal;
    EXPECT_FALSE(TakeProgramLock(settings, clock, &refusal));
    EXPECT_NE(refusal, kAnotherCopyText);
    EXPECT_NE(refusal.find((folder.Path() / "missing" / "locks").string()), std::string::npos) << refusal;
}

}  // namespace
}  // namespace tolvane::test
