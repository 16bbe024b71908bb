/*
 * Checks which USB devices the scanner keeps, in what order it gives their drive letters, and how
 * it finds them by letter or by ids. Most tests fill a FakeTopology with devices, LUNs and volumes
 * tied together by id strings, hand it to a scanner, and call Rescan before they read Devices() or
 * search. The flavour given to the scanner changes what it keeps and which orphans it forgives.
 * One test checks device path prefixes alone, and the last runs the scanner on the emulator's
 * topology.
 */
#include "usbscan/UsbDeviceScanner.h"

#include <gtest/gtest.h>

#include "platform/WinError.h"
#include "tests/support/emulator/EmulatorProcess.h"

namespace {

using scanner::UsbDeviceScanner;
using Flavour = UsbDeviceScanner::Flavour;

// A topology set by hand. Nothing checks that the ids fit together, which lets a test build a LUN
// whose device does not exist.
class FakeTopology : public platform::UsbTopology {
public:
    platform::Topology topology;
    int result = 0;

    int Snapshot(platform::Topology& out) override
    {
        // The lists are handed out whatever the result is, so a scanner learns of a failure from
        // the returned code alone.
        out = topology;
        return result;
    }
    // This and the next two answer 0 and do nothing; the tests here depend on the snapshot alone.
    int GetStringDescriptor(const std::string&, std::uint8_t, std::string&) override { return 0; }
    int ModeSwitchKnock(const std::string&, const std::vector<std::uint8_t>&) override { return 0; }
    int Reenumerate(const std::string&) override { return 0; }

    void Device(const std::string& id, std::uint16_t vid, std::uint16_t pid, const std::string& serial,
                bool hub = false)
    {
        topology.devices.push_back({id, "", vid, pid, serial, "Orvanta", "Drive " + id, hub, {}});
    }
    // The defaults give a drive that is not the disk family's adapter; tests that want the adapter
    // pass its vendor and model.
    void Lun(const std::string& id, const std::string& device, int type, const std::string& driver = "usb-storage",
             const std::string& vendor = "Orvanta", const std::string& model = "Vardex")
    {
        platform::StorageLun l;
        l.id = id;
        l.usbDeviceId = device;
        l.scsiType = type;
        l.driver = driver;
        l.vendor = vendor;
        l.model = model;
        topology.luns.push_back(l);
    }
    // Tied to its LUN by the LUN's id, not the device's. A letter of '\0' stands for a volume
    // without one.
    void Volume(const std::string& lun, const std::string& node, unsigned partition, char letter, int type)
    {
        topology.volumes.push_back({lun, node, partition, "", letter, type});
    }
};

std::string Letters(const scanner::UsbAdapterRecord& a, int max = 9)
{
    // One more than max, for the terminator: with max 2, "GH" fills three characters. The count
    // returned leaves the terminator out, so it has to be found at index n.
    std::vector<char> buffer(static_cast<size_t>(max) + 1, '\0');
    const int n = a.GetDriveLetters(buffer.data(), max);
    EXPECT_EQ(buffer[static_cast<size_t>(n)], '\0');
    return std::string(buffer.data(), static_cast<size_t>(n));
}

TEST(UsbDeviceScanner, FlashDriveListsDiskLettersBeforeTheCdRom)
{
    FakeTopology t;
    t.Device("1-1", 0x5C2E, 0x3111, "ab12");
    t.Lun("cd", "1-1", 5);  // listed first, but disks come first
    t.Lun("disk", "1-1", 0);
    t.Volume("cd", "/dev/sr0", 0, 'f', 5);
    t.Volume("disk", "/dev/sdb", 0, 'E', 2);
    UsbDeviceScanner s(t);
    ASSERT_TRUE(s.Rescan());
    ASSERT_EQ(s.Devices().size(), 1u);
    const auto& a = s.Devices()[0];
    // Given as "ab12": serials come out in upper case, as does the CD-ROM's letter 'f' below.
    EXPECT_EQ(a.serial, "AB12");
    EXPECT_EQ(a.productId, 0x3111);
    EXPECT_EQ(Letters(a), "EF");
}

TEST(UsbDeviceScanner, CleanUpKeepsOnlyDevicesWithADiskLetter)
{
    FakeTopology t;
    t.Device("1-1", 0x5C2E, 0x3111, "CDONLY");  // its only letter is a CD-ROM
    t.Lun("cd", "1-1", 5);
    t.Volume("cd", "/dev/sr0", 0, 'F', 5);
    t.Device("1-2", 0x046D, 0xC31C, "");  // a keyboard: no storage at all
    t.Device("1-3", 0x05E3, 0x0608, "", true);  // a hub
    t.Device("1-4", 0x5C2E, 0x6000, "NOLETTER");  // a disk interface without any letter
    t.Lun("hdd", "1-4", 0);
    t.Volume("hdd", "/dev/sdc1", 1, '\0', 3);
    // Both flavours scan the same topology, so a difference in the result comes from the flavour
    // alone. The drive with only a CD-ROM letter, the keyboard and the hub are dropped by both.
    for (const auto flavour : {Flavour::kProgram, Flavour::kDiskFamily}) {
        UsbDeviceScanner s(t, flavour);
        ASSERT_TRUE(s.Rescan());
        std::vector<std::string> serials;
        for (const auto& a : s.Devices()) serials.push_back(a.serial);
        // Only the disk family keeps an interface that has no letter of its own.
        const std::vector<std::string> want =
            flavour == Flavour::kDiskFamily ? std::vector<std::string>{"NOLETTER"} : std::vector<std::string>{};
        EXPECT_EQ(serials, want);
    }
}

TEST(UsbDeviceScanner, PartitionedDiskGivesItsVolumesLettersInOrderUpToMax)
{
    FakeTopology t;
    t.Device("2-1", 0x5C2E, 0x6000, "HDD1");
    t.Lun("hdd", "2-1", 0, "uas", "OEM", "Ext Hard Disk");  // trimmed, as the platform gives it
    const char letters[] = "GHIJKLMNOPQR";  // twelve partitions
    // Partition 1 gets G and partition 12 gets R. With room for nine letters the list stops at O,
    // and P, Q and R are left out without an error.
    for (unsigned i = 0; i < 12; ++i) t.Volume("hdd", "/dev/sdd" + std::to_string(i + 1), i + 1, letters[i], 3);
    UsbDeviceScanner s(t);
    ASSERT_TRUE(s.Rescan());
    ASSERT_EQ(s.Devices().size(), 1u) << "a uas-bound drive is admitted like a usb-storage one";
    EXPECT_EQ(Letters(s.Devices()[0]), "GHIJKLMNO");
    EXPECT_EQ(Letters(s.Devices()[0], 2), "GH");
    EXPECT_TRUE(scanner::IsAdapterDevicePath(s.Devices()[0].disks[0].record.devicePath));
}

TEST(UsbDeviceScanner, FailsWithoutASnapshotOrWithAnInterfaceOfNoDevice)
{
    FakeTopology t;
    t.result = platform::kErrorGenFailure;
    UsbDeviceScanner failing(t);
    EXPECT_FALSE(failing.Rescan());

    FakeTopology orphan;
    // No device "9-9" is listed. By default this fails the whole scan, even though the volume has
    // a letter.
    orphan.Lun("lost", "9-9", 0, "uas");
    orphan.Volume("lost", "/dev/sdz", 0, 'E', 2);
    EXPECT_FALSE(UsbDeviceScanner(orphan).Rescan());
    // The disk family skips an orphaned uas interface instead.
    EXPECT_TRUE(UsbDeviceScanner(orphan, Flavour::kDiskFamily).Rescan());
}

TEST(UsbDeviceScanner, FindsDevicesByLetterAndByIds)
{
    FakeTopology t;
    t.Device("1-1", 0x5C2E, 0x6000, "Serial-A");
    t.Lun("a-cd", "1-1", 5, "uas", "Virtual", "DBROM");
    t.Lun("a-hdd", "1-1", 0, "uas", "OEM", "Ext Hard Disk");
    t.Volume("a-cd", "/dev/sr1", 0, 'G', 5);
    t.Volume("a-hdd", "/dev/sde1", 1, 'H', 3);
    t.Device("1-2", 0x5C2E, 0x6000, "Serial-B");
    t.Lun("b-hdd", "1-2", 0);
    t.Volume("b-hdd", "/dev/sdf", 0, 'J', 2);
    UsbDeviceScanner s(t, Flavour::kDiskFamily);
    ASSERT_TRUE(s.Rescan());

    const scanner::UsbDiskRecord* disk = nullptr;
    const scanner::UsbVolumeRecord* volume = nullptr;
    // The search ignores case: 'h' finds the volume that was given as 'H'.
    const auto* byH = s.FindByDriveLetter('h', &disk, &volume);
    ASSERT_NE(byH, nullptr);
    EXPECT_EQ(byH->serial, "SERIAL-A");
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->letter.letter, 'H');
    const auto* byG = s.FindByDriveLetter('G', &disk, &volume);
    ASSERT_EQ(byG, byH);
    // volume still pointed at H's record from the search before, so this also shows that a search
    // clears it when the letter belongs to the interface.
    EXPECT_EQ(volume, nullptr) << "the CD-ROM's letter is its interface's own";
    EXPECT_EQ(disk->interfaceClass, scanner::InterfaceClass::kCdRom);
    EXPECT_TRUE(scanner::IsAdapterDevicePath(disk->record.devicePath));
    EXPECT_EQ(s.FindByDriveLetter('Z', &disk, &volume), nullptr);

    // A disk without partitions is one volume, its letter the volume's.
    const auto* byIds = s.FindByIds(0x5C2E, 0x6000, "serial-b", &disk, &volume);
    ASSERT_NE(byIds, nullptr);
    EXPECT_EQ(byIds->serial, "SERIAL-B");
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->letter.letter, 'J');
    EXPECT_EQ(volume->partition, 0u);
    const scanner::UsbVolumeRecord* byJ = nullptr;
    EXPECT_EQ(s.FindByDriveLetter('j', &disk, &byJ), byIds);
    // The same record and not an equal one: both searches point into the scanner's own list.
    EXPECT_EQ(byJ, volume);
    EXPECT_EQ(Letters(*byIds), "J");
    // Both devices would match, and the first listed is the one returned.
    EXPECT_EQ(s.FindByIds(0, 0, "", &disk, &volume), byH) << "zeros and an empty serial match anything";
    EXPECT_EQ(s.FindByIds(0x5C2E, 0x3111, "", &disk, &volume), nullptr);
    // The second device was given the default vendor and model, so it is no adapter although its
    // ids equal the first one's.
    EXPECT_FALSE(scanner::IsAdapterDevicePath(s.Devices()[1].disks[0].record.devicePath));
}

TEST(UsbDeviceScanner, AdapterDevicePathsByTheirPrefix)
{
    // The class, vendor and product have to belong together, and the product has to be followed by
    // '#'. Case does not matter, nor do underscores that pad a field: "oem_____" passes, while
    // "oemx" and "ext_hard_disk_2" are other names.
    const struct {
        const char* path;
        bool adapter;
    } rows[] = {
        {"disk&ven_oem_&prod_ext_hard_disk#2-1:0", true},
        {"DISK&VEN_OEM_&PROD_EXT_HARD_DISK#2-1:0", true},
        {"cdrom&ven_virtual&prod_dbrom#2-1:1", true},
        {"disk&ven_oem&prod_ext_hard_disk#2-1:0", true},  // the fields as the platform trims them
        {"disk&ven_oem_____&prod_ext_hard_disk___#2-1:0", true},  // padded to the INQUIRY widths
        {"disk&ven_oemx&prod_ext_hard_disk#2-1:0", false},
        {"disk&ven_&prod_ext_hard_disk#2-1:0", false},
        {"disk&ven_oem&prod_ext_hard_disk_2#2-1:0", false},
        {"cdrom&ven_oem&prod_ext_hard_disk#2-1:0", false},
        {"disk&ven_virtual&prod_dbrom#2-1:1", false},
        {"disk&ven_oem_&prod_ext_hard_disk", false},
        {"cdrom&ven_virtual&prod_dbrom2#2-1:1", false},
        {"disk&ven_orvanta&prod_vardex#1-1:0", false},
    };
    for (const auto& row : rows) EXPECT_EQ(scanner::IsAdapterDevicePath(row.path), row.adapter) << row.path;
}

// The disk family's adapter as the emulated platform reports it (INQUIRY "OEM" and
// "Ext Hard Disk", trimmed; the disk N without partitions, the CD-ROM M).
TEST(UsbDeviceScanner, FindsTheEmulatedAdapterAndItsLetteredVolume)
{
    std::string error;
    // Kept in a variable to the end of the test, since the devices and the scanner work on what
    // this process emulates.
    auto emulator = emutest::EmulatorProcess::Start({}, &error);
    ASSERT_TRUE(emulator) << error;
    auto devices = emulator->OpenDevices(&error);
    ASSERT_TRUE(devices) << error;
    UsbDeviceScanner s(devices->Topology(), Flavour::kDiskFamily);
    ASSERT_TRUE(s.Rescan());

    const scanner::UsbDiskRecord* disk = nullptr;
    const scanner::UsbVolumeRecord* volume = nullptr;
    // The vendor id 0 matches any, so the product id and the serial make the choice.
    const auto* adapter = s.FindByIds(0, 0x6000, "VDX6000A00000001", &disk, &volume);
    ASSERT_NE(adapter, nullptr);
    ASSERT_NE(volume, nullptr) << "the selection needs the lettered volume";
    EXPECT_EQ(volume->letter.letter, 'N');
    EXPECT_EQ(disk->interfaceClass, scanner::InterfaceClass::kDisk);
    EXPECT_EQ(s.FindByDriveLetter('n', &disk, &volume), adapter);
    EXPECT_NE(volume, nullptr);
    ASSERT_EQ(adapter->disks.size(), 2u);
    for (const auto& d : adapter->disks) EXPECT_TRUE(scanner::IsAdapterDevicePath(d.record.devicePath)) << d.record.devicePath;
    // Disks come before the CD-ROM, so N stands first although M is the earlier letter.
    EXPECT_EQ(Letters(*adapter), "NM");
}

}  // namespace
