// Which device a commander addresses, and how its target reaches a transport.
#include <gtest/gtest.h>

#include <string>

#include "tests/sdk/commands/CommandFixture.h"

namespace cmdtest {
namespace {

// Kinds run from 0 for no target through 1 letter, 2 handle and 3 path to 4 index. Construction
// from unusable input ends in kind 0.
TEST(CommanderTarget, ConstructorsAndSettersKeepTheKindConsistent)
{
    struct Case {
        const char* name;
        CSCSICommander_Base commander;
        std::uint8_t kind;
        char letter;
        std::int32_t index;
    };
    const DeviceHandle handle = 7;
    // The checks after the loop pick cases[3] and cases[4] by position, so new cases belong at the
    // end.
    Case cases[] = {
        {"default", CSCSICommander_Base(), 0, 0, -1},
        {"digit, no handle", CSCSICommander_Base('1', 0), 0, 0, -1},
        {"letter", CSCSICommander_Base('e', 0), 1, 'e', -1},
        {"handle wins over letter", CSCSICommander_Base('E', handle), 2, 0, -1},
        {"path", CSCSICommander_Base("/dev/hidraw3", 12), 3, 0, -1},
        {"null path", CSCSICommander_Base(static_cast<const char*>(nullptr), 5), 0, 0, -1},
        {"empty length", CSCSICommander_Base("/dev/hidraw3", 0), 0, 0, -1},
        {"index", CSCSICommander_Base(std::int32_t{3}), 4, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.commander.GetKind(), c.kind);
        EXPECT_EQ(c.commander.GetLetter(), c.letter);
        EXPECT_EQ(c.commander.GetIndex(), c.index);
    }
    EXPECT_EQ(cases[3].commander.GetHandle(), handle);
    EXPECT_EQ(cases[4].commander.GetDevicePath(), "/dev/hidraw3");

    // One commander goes through all the setters in turn, so each check builds on the state before
    // it. A refused call returns 1 and must leave the earlier target in place.
    CSCSICommander_Base c('e', 0);
    EXPECT_EQ(c.SetKind(0), 1u);
    EXPECT_EQ(c.SetKind(5), 1u);
    EXPECT_EQ(c.GetKind(), 1);
    EXPECT_EQ(c.SetDriveOrHandle('#', 0), 1u);
    EXPECT_EQ(c.GetLetter(), 'e');
    // A non-zero handle is enough for success, so the character that was refused on its own no
    // longer matters.
    EXPECT_EQ(c.SetDriveOrHandle('#', handle), 0u);
    EXPECT_EQ(c.GetKind(), 2);
    EXPECT_EQ(c.GetLetter(), 'e') << "the letter stays as it was";
    EXPECT_EQ(c.SetDevicePathAndMode(nullptr, 4, 2), 1u);
    EXPECT_EQ(c.GetKind(), 2);
    // The length of 17 counts 12 path characters, the zero and 4 more; the stored path stops at
    // the zero.
    EXPECT_EQ(c.SetDevicePathAndMode("/dev/hidraw0\0junk", 17, 2), 0u);
    EXPECT_EQ(c.GetDevicePath(), "/dev/hidraw0");
    EXPECT_EQ(c.GetHidMode(), 2);
    EXPECT_EQ(c.SetIndex(9), 0u);
    EXPECT_EQ(c.GetKind(), 4);
}

TEST(CommanderTarget, LongPathsAreCutToTheField)
{
    const std::string longPath(3000, 'p');
    CSCSICommander_Base c(longPath.c_str(), longPath.size());
    EXPECT_EQ(c.GetKind(), 3);
    // The size is passed explicitly because a path that fills all 2048 characters leaves no room
    // for a terminating zero.
    EXPECT_EQ(std::string(c.GetPathField().data(), CSCSICommander_Base::kPathSize), longPath.substr(0, 2048));
}

// Mask bit kind - 1 admits a kind: 0xB has bits 0, 1 and 3, so an index (kind 4) passes and a path
// (kind 3) does not. A refusal returns 1 and leaves the transport at kind 0.
TEST(CommanderTarget, BindTargetCopiesOnlyKindsInTheMask)
{
    struct Case {
        const char* name;
        CSCSICommander_Base commander;
        std::uint8_t mask;
        std::uint32_t result;
        std::uint8_t transportKind;
    };
    const Case cases[] = {
        {"letter, all", CSCSICommander_Base('E', 0), 0xF, 0, 1},
        {"handle, all", CSCSICommander_Base(char{0}, DeviceHandle{9}), 0xF, 0, 2},
        {"path, all", CSCSICommander_Base("/dev/hidraw1", 12), 0xF, 0, 3},
        {"index, SCSI kinds", CSCSICommander_Base(std::int32_t{2}), 0xB, 0, 4},
        {"path, SCSI kinds", CSCSICommander_Base("/dev/hidraw1", 12), 0xB, 1, 0},
        {"letter, HID only", CSCSICommander_Base('E', 0), 0x4, 1, 0},
        {"no target", CSCSICommander_Base(), 0xF, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDeviceIO io;
        EXPECT_EQ(c.commander.BindTarget(&io, c.mask), c.result);
        EXPECT_EQ(io.GetKind(), c.transportKind);
    }
    // A null transport has its own result, 2, distinct from the 1 of a kind outside the mask.
    EXPECT_EQ(CSCSICommander_Base('E', 0).BindTarget(nullptr, 0xF), 2u);
}

TEST(CommanderTarget, SectorRangeIsTheFFGroupsCommand)
{
    const CSCSICommander_Base base('E', 0);
    EXPECT_EQ(base.SectorRangeCommand(0, 1, 0, 0), 255u);
    const CSCSICommander_Base none;
    EXPECT_EQ(none.SectorRangeCommand(0, 1, 0, 0), 255u) << "not supported whatever the target";
}

class CommanderOnHandle : public CommandFixture {};

TEST_F(CommanderOnHandle, LockDismountAndSendOnTheSameVolume)
{
    const DeviceHandle handle = CSCSICommander_Base::OpenVolume('e');
    // Both values are excluded because the commander below needs a real handle to become kind 2.
    ASSERT_NE(handle, kInvalidHandle);
    ASSERT_NE(handle, kNoHandle);
    const CSCSICommander c(char{0}, handle);
    ASSERT_EQ(c.GetKind(), 2);
    // The volume calls report success as non-zero, the opposite of the commands, where 0 is
    // success.
    EXPECT_NE(c.LockOwnVolume(), 0);
    EXPECT_NE(c.DismountOwnVolume(), 0);
    // Leaves the read as the sole recorded command, whatever the volume calls recorded.
    ClearSent();
    EXPECT_EQ(c.ReadSectors(8, 1, Buffer()), 0u);
    // Sector 8 is big-endian in bytes 2 to 5 and the count 1 in bytes 7 and 8, hence 512 bytes.
    EXPECT_EQ(SentCommands(), (std::vector<Sent>{{Cdb("28 00 00 00 00 08 50 00 01 48"), Dir::kIn, 512, 10}}));
    EXPECT_NE(c.UnlockOwnVolume(), 0);
    // The test opened the handle and closes it itself, after the last call that uses it.
    CSCSICommander_Base::CloseVolume(handle);
    EXPECT_EQ(CSCSICommander_Base::OpenVolume('q'), kInvalidHandle) << "a letter that names no volume";
}

TEST(CommanderTarget, OwnVolumeOperationsNeedAHandle)
{
    // A letter target is valid for commands but carries no open volume, so all three calls report
    // failure with 0.
    const CSCSICommander_Base letter('E', 0);
    EXPECT_EQ(letter.LockOwnVolume(), 0u);
    EXPECT_EQ(letter.DismountOwnVolume(), 0u);
    EXPECT_EQ(letter.UnlockOwnVolume(), 0u);
}

}  // namespace
}  // namespace cmdtest
