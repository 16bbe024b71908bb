// The default bank through the emulated backend: the five drives, their LUNs, letters
// and HID interfaces (the flash drives start in storage mode, without one).
#include <algorithm>

#include "platform/WinError.h"
#include "tests/emulator/EmulatorFixture.h"

namespace emutest {
namespace {

using DefaultBank = EmulatorFixture;

// Checks what an emulator started with default options presents through the topology, the letter
// resolver and the vendor access check. Each Expected row describes one drive, and the first test
// follows it from device to LUNs, volumes and HID interface, all within a single snapshot. The
// remaining tests look up letters, string descriptors and access, including lookups that must
// fail. Every test gets its own emulator from the fixture, so switching access off in one does not
// touch another.
struct Expected {
    const char* serial;
    std::uint16_t productId;
    char cdLetter, diskLetter;
    int diskDriveType;
    bool hid;
};

TEST_F(DefaultBank, ShowsFiveDrivesWithIdsLunsLettersAndHidInterfaces)
{
    // The drive types are the Windows GetDriveType numbers: 2 is removable, 3 is fixed, and 5,
    // expected below for each CD volume, is a CD-ROM.
    const Expected drives[] = {
        {k3100, 0x3100, 'E', 'F', 2, false}, {k3111, 0x3111, 'G', 'H', 2, false}, {k5104, 0x5104, 'I', 'J', 2, false},
        {k5304, 0x5304, 'K', 'L', 2, false}, {k6000, 0x6000, 'M', 'N', 3, true},
    };
    const platform::Topology t = Snapshot();
    ASSERT_EQ(t.devices.size(), 5u);
    for (const Expected& e : drives) {
        SCOPED_TRACE(e.serial);
        const auto* d = FindDevice(t, e.serial);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->vendorId, platform::kVardexVendorId);
        EXPECT_EQ(d->productId, e.productId);
        EXPECT_FALSE(d->isHub);
        // 5 and 0 are the SCSI peripheral device types for a CD-ROM and a disk.
        const auto* cd = FindLun(t, e.serial, 5);
        const auto* disk = FindLun(t, e.serial, 0);
        ASSERT_TRUE(cd && disk);
        EXPECT_EQ(cd->sectorSize, 2048u);
        EXPECT_EQ(disk->sectorSize, 512u);
        EXPECT_NE(cd->sgNode, disk->sgNode);
        // The block node is a plain file, not a device, and both LUNs of a drive keep theirs in
        // the same directory.
        EXPECT_TRUE(std::filesystem::is_regular_file(cd->blockNode)) << cd->blockNode;
        EXPECT_EQ(std::filesystem::path(disk->blockNode).parent_path(), std::filesystem::path(cd->blockNode).parent_path());
        const auto* cdVolume = FindVolume(t, cd->id);
        const auto* diskVolume = FindVolume(t, disk->id);
        ASSERT_TRUE(cdVolume && diskVolume);
        EXPECT_EQ(cdVolume->letter, e.cdLetter);
        EXPECT_EQ(cdVolume->driveType, 5);
        EXPECT_EQ(diskVolume->letter, e.diskLetter);
        EXPECT_EQ(diskVolume->driveType, e.diskDriveType);
        EXPECT_EQ(diskVolume->node, disk->blockNode);
        const auto* hid = FindHid(t, e.serial);
        // This fails both ways, for a missing interface and for an unexpected one; the continue
        // then skips the drives that rightly have none.
        ASSERT_EQ(hid != nullptr, e.hid);
        if (!hid) continue;
        EXPECT_EQ(hid->productId, e.productId);
        EXPECT_EQ(hid->serial, e.serial);
        EXPECT_EQ(hid->inputReportLength, 65u);
        EXPECT_EQ(hid->outputReportLength, 65u);
    }
}

TEST_F(DefaultBank, LettersResolveToTheirVolumesInEitherCase)
{
    const auto cd = devices_->Letters().Resolve('m');
    ASSERT_TRUE(cd);
    EXPECT_EQ(cd->volume.letter, 'M');
    EXPECT_EQ(cd->lun.scsiType, 5);
    EXPECT_EQ(cd->lun.vendor, "Virtual");
    EXPECT_EQ(cd->lun.model, "DBROM");
    EXPECT_FALSE(devices_->Letters().Resolve('Z'));
    EXPECT_FALSE(devices_->Letters().Resolve('\0'));
}

TEST_F(DefaultBank, StringDescriptorsAreTheDrivesIdentity)
{
    const platform::Topology t = Snapshot();
    const auto* d = FindDevice(t, k5104);
    ASSERT_TRUE(d);
    std::string text;
    ASSERT_EQ(devices_->Topology().GetStringDescriptor(d->id, 3, text), 0);
    EXPECT_EQ(text, k5104);
    ASSERT_EQ(devices_->Topology().GetStringDescriptor(d->id, 1, text), 0);
    EXPECT_EQ(text, d->manufacturer);
    EXPECT_EQ(devices_->Topology().GetStringDescriptor(d->id, 9, text), platform::kErrorGenFailure) << "no string 9";
    // An unknown device and an unknown string index give different errors, so a caller can tell
    // them apart.
    EXPECT_EQ(devices_->Topology().GetStringDescriptor("1-99", 3, text), platform::kErrorFileNotFound);
}

TEST_F(DefaultBank, VendorAccessFollowsTheEmulatorsSwitch)
{
    const std::string target = Target(k3111, 0);
    EXPECT_TRUE(devices_->Access().MaySendVendorCommands(target));
    EXPECT_FALSE(devices_->Access().MaySendVendorCommands("/dev/sg0")) << "not the emulator's node";
    // The switch takes effect on the connection that is already open; devices_ is not opened
    // again.
    ASSERT_TRUE(emu_->SetVendorAccess(false));
    EXPECT_FALSE(devices_->Access().MaySendVendorCommands(target));
}

}  // namespace
}  // namespace emutest
