// Enumeration over fake sysfs and udev trees (umockdev), through libudev as on a machine.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/ListingScope.h"
#include "platform/WinError.h"
#include "platform/linux/BlockChanges.h"
#include "platform/linux/LinuxDeviceEvents.h"
#include "platform/linux/LinuxDevices.h"
#include "platform/linux/LinuxTopology.h"
#include "platform/linux/TopologyScan.h"
#include "platform/linux/UdevDeviceTree.h"
#include "platform/linux/UsbIdentity.h"
#include "tests/support/TempFolder.h"
#include "tests/platform/linux/Testbed.h"

namespace {

using namespace platform;

// 64-byte input and output reports, 32-byte feature reports, vendor page 0xFF00.
const char* const kVendorHid = "0600FF0901A101150026FF00750895400901810295400901910295200901B102C0";
// Input reports without a data byte (length 1).
const char* const kEmptyInputHid = "0600FF0901A101750095008102750895409102C0";

// The device descriptor, then configuration 1: one interface, two bulk pipes of 512 bytes.
const char* const kDriveDescriptors =
    "12010002000000402E5C11310001010203010902200001010080320904000002080650000705810200020007050202000200";

// Paths are written without /sys, as the "P:" lines want them; calls that take a syspath get
// "/sys" put in front. The nesting of the paths is what makes one device the parent of another,
// and the last part, such as 1-1.2, becomes the device's ID.
const std::string kRoot = "/devices/pci0000:00/0000:00:14.0/usb1";
const std::string kHub = kRoot + "/1-1";
const std::string kDrive = kHub + "/1-1.2";
const std::string kDriveStorage = kDrive + "/1-1.2:1.0/host6/target6:0:0";
const std::string kForeign = kRoot + "/1-2";
const std::string kNoSerial = kRoot + "/1-3";

std::string Device(const std::string& path, const std::string& lines)
{
    // The extra newline leaves an empty line after the record, which ends it, so the helpers'
    // results can simply be joined with +.
    return "P: " + path + "\n" + lines + "\n";
}

// The class goes in as two hex digits, 09 for a hub. Further attributes come in extra, each with
// its own newline, because the record is closed right after it.
std::string UsbNode(const std::string& path, const std::string& vidPid, int address, const std::string& extra = "",
                    const std::string& deviceClass = "00")
{
    // The ID is cut by position: four characters, one skipped for the colon, then the rest. A
    // malformed "5c2:3111x" thus gives the vendor "5c2:" and the product "111x", neither of which
    // is a plain four-digit hex number.
    return Device(path, "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=" + vidPid.substr(0, 4) +
                            "\nA: idProduct=" + vidPid.substr(5) + "\nA: busnum=1\nA: devnum=" +
                            std::to_string(address) + "\nA: bDeviceClass=" + deviceClass + "\n" + extra);
}

std::string Interface(const std::string& path, const std::string& driver)
{
    // The driver is given both as a udev property and as the link that sysfs has, so the bed looks
    // the same by either way of reading it.
    return Device(path, "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=" + driver +
                            "\nL: driver=../../../../../bus/usb/drivers/" + driver + "\n");
}

std::string Lun(const std::string& path, int type, const std::string& model)
{
    // The vendor is padded with spaces to the eight characters of an INQUIRY field, so that the
    // trimming is tested along with the rest.
    return Device(path, "E: SUBSYSTEM=scsi\nE: DEVTYPE=scsi_device\nA: type=" + std::to_string(type) +
                            "\nA: vendor=VARDEX  \nA: model=" + model + "\nA: rev=1.00\n");
}

// The device number appears twice, as udev properties and as the sysfs attribute dev, and the two
// have to agree for a lookup by number to find the node.
std::string CharNode(const std::string& path, const std::string& subsystem, const std::string& name, int major,
                     int minor)
{
    const std::string dev = std::to_string(major) + ":" + std::to_string(minor);
    return Device(path, "N: " + name + "\nE: SUBSYSTEM=" + subsystem + "\nE: DEVNAME=/dev/" + name + "\nE: MAJOR=" +
                            std::to_string(major) + "\nE: MINOR=" + std::to_string(minor) + "\nA: dev=" + dev + "\n");
}

// The size is in units of 512 bytes whatever the block size, as in sysfs. The 1024 units of the CD
// with its blocks of 2048 bytes make 256 sectors; 8192 units with blocks of 4096 make 1024.
std::string Disk(const std::string& path, const std::string& name, int minor, int diskseq, bool removable, int size512,
                 int blockSize, int major = 8)
{
    return Device(path, "N: " + name + "\nE: SUBSYSTEM=block\nE: DEVTYPE=disk\nE: DEVNAME=/dev/" + name +
                            "\nE: MAJOR=" + std::to_string(major) + "\nE: MINOR=" + std::to_string(minor) +
                            "\nA: dev=" + std::to_string(major) + ":" + std::to_string(minor) +
                            "\nA: diskseq=" + std::to_string(diskseq) + "\nA: removable=" + (removable ? "1" : "0") +
                            "\nA: size=" + std::to_string(size512) +
                            "\nA: queue/logical_block_size=" + std::to_string(blockSize) + "\n");
}

// The path has to lie below that of its disk, since the record itself does not name the disk. The
// major number is fixed at 8, so this serves sd disks only.
std::string Partition(const std::string& path, const std::string& name, int minor, int number)
{
    return Device(path, "N: " + name + "\nE: SUBSYSTEM=block\nE: DEVTYPE=partition\nE: DEVNAME=/dev/" + name +
                            "\nE: MAJOR=8\nE: MINOR=" + std::to_string(minor) + "\nA: dev=8:" + std::to_string(minor) +
                            "\nA: partition=" + std::to_string(number) + "\n");
}

std::string HidNodes(const std::string& interfacePath, const std::string& descriptor, int hidraw)
{
    // The name ends in a four-digit instance number made of three zeros and hidraw, which
    // therefore has to be a single digit. The same digit becomes the node's minor number.
    const std::string hid = interfacePath + "/0003:5C2E:3111.000" + std::to_string(hidraw);
    return Interface(interfacePath, "usbhid") +
           Device(hid, "E: SUBSYSTEM=hid\nE: DRIVER=hid-generic\nH: report_descriptor=" + descriptor + "\n") +
           CharNode(hid + "/hidraw/hidraw" + std::to_string(hidraw), "hidraw", "hidraw" + std::to_string(hidraw), 240,
                    hidraw);
}

// A root hub with a hub on it; on the hub a drive with a CD-ROM LUN and a removable
// disk LUN of two partitions, and its HID interface; at the root a drive of another
// maker and one without a serial number on uas.
std::string Machine()
{
    // The partition sdb2 comes before sdb1 on purpose: the scan is expected to give them in order
    // of their number. One disk has no sg node and one device no serial, so that missing parts are
    // covered as well.
    return UsbNode(kRoot, "1d6b:0002", 1, "A: product=xHCI Host Controller\n", "09") +
           UsbNode(kHub, "05e3:0610", 2, "A: product=USB2.1 Hub\n", "09") +
           UsbNode(kDrive, "5c2e:3111", 5, "A: serial=VX0001\nA: manufacturer=Vardex\nA: product=Secure Flash\n"
                   "A: bConfigurationValue=1\nH: descriptors=" + std::string(kDriveDescriptors) + "\n") +
           Interface(kDrive + "/1-1.2:1.0", "usb-storage") + Lun(kDriveStorage + "/6:0:0:0", 5, "CD-ROM          ") +
           CharNode(kDriveStorage + "/6:0:0:0/scsi_generic/sg1", "scsi_generic", "sg1", 21, 1) +
           Disk(kDriveStorage + "/6:0:0:0/block/sr0", "sr0", 0, 9, true, 1024, 2048, 11) +
           Lun(kDriveStorage + "/6:0:0:1", 0, "Secure Disk") +
           CharNode(kDriveStorage + "/6:0:0:1/scsi_generic/sg2", "scsi_generic", "sg2", 21, 2) +
           Disk(kDriveStorage + "/6:0:0:1/block/sdb", "sdb", 16, 10, true, 2097152, 512) +
           Partition(kDriveStorage + "/6:0:0:1/block/sdb/sdb2", "sdb2", 18, 2) +
           Partition(kDriveStorage + "/6:0:0:1/block/sdb/sdb1", "sdb1", 17, 1) +
           HidNodes(kDrive + "/1-1.2:1.1", kVendorHid, 0) +
           UsbNode(kForeign, "0781:5581", 3, "A: serial=4C530001\nA: manufacturer=Other\n") +
           Interface(kForeign + "/1-2:1.0", "usb-storage") +
           Lun(kForeign + "/1-2:1.0/host7/target7:0:0/7:0:0:0", 0, "Stick") +
           Disk(kForeign + "/1-2:1.0/host7/target7:0:0/7:0:0:0/block/sdc", "sdc", 32, 11, false, 4096, 512) +
           Partition(kForeign + "/1-2:1.0/host7/target7:0:0/7:0:0:0/block/sdc/sdc1", "sdc1", 33, 1) +
           UsbNode(kNoSerial, "5c2e:6000", 4) + Interface(kNoSerial + "/1-3:1.0", "uas") +
           Lun(kNoSerial + "/1-3:1.0/host8/target8:0:0/8:0:0:0", 0, "EXT HARD DISK") +
           Disk(kNoSerial + "/1-3:1.0/host8/target8:0:0/8:0:0:0/block/sdd", "sdd", 48, 12, false, 8192, 4096) +
           Partition(kNoSerial + "/1-3:1.0/host8/target8:0:0/8:0:0:0/block/sdd/sdd1", "sdd1", 49, 1);
}

class UdevTopologyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running. Without the preloaded
        // redirection, libudev would look at the real machine instead of the bed.
        ASSERT_TRUE(fakes::InMockEnvironment()) << "run under umockdev-run";
        std::filesystem::create_directories(dir_ / "stick");
        // The second line mounts 8:17, which is sdb1, on a folder of the test; the other volumes
        // of the machine stay unmounted.
        std::ofstream(dir_ / "mountinfo")
            << "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
            << "90 22 8:17 / " << (dir_ / "stick").string() << " rw - vfat /dev/sdb1 rw\n";
        tree_ = UdevDeviceTree::Create();
        ASSERT_TRUE(tree_);
    }
    // Walks the tree and reads the mount table anew at each call, so changes made to the bed in
    // between are seen.
    ScannedTopology Scan() { return ScanTopology(*tree_, ReadMountInfo(dir_ / "mountinfo")); }

    // Comes first among the members so that it outlives tree_, which reads from it.
    fakes::Testbed bed_;
    testsupport::TempFolder folder_;
    const std::filesystem::path dir_ = folder_.Path();
    std::unique_ptr<UdevDeviceTree> tree_;
};

// Returns a pointer into the topology passed in, valid only as long as that object lives, or null
// when no device has the ID.
const UsbDevice* FindDevice(const Topology& t, const std::string& id)
{
    for (const UsbDevice& d : t.devices) {
        if (d.id == id) return &d;
    }
    return nullptr;
}

TEST_F(UdevTopologyTest, EnumeratesHubsDrivesAndTheirInterfaces)
{
    bed_.Add(Machine());
    const Topology t = Scan().topology;

    // The root hub, the hub and the three drives; interfaces are not counted as devices.
    ASSERT_EQ(t.devices.size(), 5u);
    EXPECT_EQ(t.devices[0].id, "usb1") << "parents before children";
    EXPECT_TRUE(t.devices[0].isHub);
    const UsbDevice* hub = FindDevice(t, "1-1");
    ASSERT_TRUE(hub);
    EXPECT_TRUE(hub->isHub);
    EXPECT_EQ(hub->parentId, "usb1");
    const UsbDevice* drive = FindDevice(t, "1-1.2");
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->parentId, "1-1");
    EXPECT_EQ(drive->vendorId, 0x5C2E);
    EXPECT_EQ(drive->productId, 0x3111);
    EXPECT_EQ(drive->serial, "VX0001");
    EXPECT_EQ(drive->product, "Secure Flash");
    EXPECT_FALSE(drive->isHub);
    EXPECT_EQ(drive->pipeMaxPacketSizes, (std::vector<std::uint16_t>{512, 512}));
    EXPECT_TRUE(hub->pipeMaxPacketSizes.empty()) << "no descriptors: no pipes";
    ASSERT_TRUE(FindDevice(t, "1-2")) << "a drive of another maker is listed; the callers filter";
    const UsbDevice* noSerial = FindDevice(t, "1-3");
    ASSERT_TRUE(noSerial);
    EXPECT_EQ(noSerial->serial, "");

    // Two units belong to the first drive and one to each of the others, in the order of their USB
    // paths; the checks below rely on this order.
    ASSERT_EQ(t.luns.size(), 4u);
    const StorageLun& cd = t.luns[0];
    EXPECT_EQ(cd.id, "6:0:0:0");
    EXPECT_EQ(cd.usbDeviceId, "1-1.2");
    EXPECT_EQ(cd.lun, 0u);
    EXPECT_EQ(cd.scsiType, 5);
    EXPECT_EQ(cd.driver, "usb-storage");
    EXPECT_EQ(cd.sgNode, "/dev/sg1");
    EXPECT_EQ(cd.blockNode, "/dev/sr0");
    EXPECT_EQ(cd.vendor, "VARDEX") << "INQUIRY padding trimmed";
    EXPECT_EQ(cd.model, "CD-ROM");
    EXPECT_EQ(cd.sectorSize, 2048u);
    // 1024 units of 512 bytes are 524288 bytes, or 256 sectors of 2048.
    EXPECT_EQ(cd.sectors, 256u);
    const StorageLun& disk = t.luns[1];
    EXPECT_EQ(disk.lun, 1u);
    EXPECT_EQ(disk.scsiType, 0);
    EXPECT_TRUE(disk.removable);
    EXPECT_EQ(disk.sectors, 2097152u);
    EXPECT_EQ(t.luns[3].driver, "uas");
    EXPECT_EQ(t.luns[3].sgNode, "") << "no sg node: the LUN is listed without one";
    EXPECT_EQ(t.luns[3].sectors, 1024u);

    // A CD-ROM is a volume as a whole, with partition number 0, while a partitioned disk gives its
    // partitions and not itself: sr0, sdb1, sdb2, sdc1 and sdd1.
    ASSERT_EQ(t.volumes.size(), 5u);
    EXPECT_EQ(t.volumes[0].node, "/dev/sr0");
    // Drive types follow the Windows numbers: 5 for a CD-ROM, 2 for removable and 3 for fixed. sdb
    // says it is removable and its partitions get 2; sdc does not and gets 3.
    EXPECT_EQ(t.volumes[0].driveType, 5);
    EXPECT_EQ(t.volumes[0].partition, 0u);
    EXPECT_EQ(t.volumes[1].node, "/dev/sdb1");
    EXPECT_EQ(t.volumes[1].partition, 1u);
    EXPECT_EQ(t.volumes[1].driveType, 2);
    EXPECT_EQ(t.volumes[1].mountPoint, (dir_ / "stick").string());
    EXPECT_EQ(t.volumes[2].node, "/dev/sdb2");
    EXPECT_EQ(t.volumes[2].mountPoint, "");
    EXPECT_EQ(t.volumes[3].node, "/dev/sdc1");
    EXPECT_EQ(t.volumes[3].driveType, 3);
    EXPECT_EQ(t.volumes[4].lunId, "8:0:0:0");

    ASSERT_EQ(t.hids.size(), 1u);
    const HidInterface& hid = t.hids[0];
    EXPECT_EQ(hid.node, "/dev/hidraw0");
    EXPECT_EQ(hid.usbDeviceId, "1-1.2");
    EXPECT_EQ(hid.serial, "VX0001");
    // The lengths include one byte for the report ID: 64 data bytes make 65, and the 32 of a
    // feature report make 33.
    EXPECT_EQ(hid.inputReportLength, 65u);
    EXPECT_EQ(hid.outputReportLength, 65u);
    EXPECT_EQ(hid.featureReportLength, 33u);
    EXPECT_EQ(hid.usagePage, 0xFF00);
}

TEST_F(UdevTopologyTest, LeavesOutWhatADeviceReportsOutOfRange)
{
    const std::string badSerial = kRoot + "/1-4";
    const std::string badUnit = kRoot + "/1-5";
    const std::string badVid = kRoot + "/1-6";
    // The serial is split into two literals because C and D are hex digits and would otherwise
    // become part of the \x01 escape. The device with the bad units has a proper serial of its
    // own, so it has to stay while everything below it is dropped.
    bed_.Add(UsbNode(badSerial, "5c2e:3100", 6,
                     "A: serial=AB\x01"
                     "CD\n") +
             Interface(badSerial + "/1-4:1.0", "usb-storage") +
             Lun(badSerial + "/1-4:1.0/host9/target9:0:0/9:0:0:0", 0, "Disk") +
             UsbNode(badUnit, "5c2e:5104", 7, "A: serial=OK5104\n") + Interface(badUnit + "/1-5:1.0", "usb-storage") +
             Lun(badUnit + "/1-5:1.0/host10/target10:0:0/10:0:0:99", 0, "Disk") +
             Lun(badUnit + "/1-5:1.0/host10/target10:0:0/10:0:0:1", 1, "Tape") +
             Lun(badUnit + "/1-5:1.0/host10/target10:0:0/10:0:0:2", 0, "Bad\x7f") +
             HidNodes(badUnit + "/1-5:1.1", kEmptyInputHid, 1) + UsbNode(badVid, "5c2:3111x", 8) +
             Device("/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0",
                    "E: SUBSYSTEM=scsi\nE: DEVTYPE=scsi_device\nA: type=0\n"));
    const Topology t = Scan().topology;
    // Dropping a device drops what hangs on it: the disk behind the bad serial is sound in itself
    // but does not show up among the units.
    ASSERT_EQ(t.devices.size(), 1u) << "a control character in the serial, and a malformed vendor ID";
    EXPECT_EQ(t.devices[0].id, "1-5");
    EXPECT_TRUE(t.luns.empty()) << "unit 99, a tape, a control character, and a disk on SATA";
    // A report of length 1 is the report ID alone, which carries no data.
    EXPECT_TRUE(t.hids.empty()) << "input reports of length 1";
}

TEST_F(UdevTopologyTest, TheBackendKeepsTheLetterTableItsSettingsName)
{
    bed_.Add(Machine());
    Settings settings;
    // The folder run does not exist yet, so the backend has to create it along with the file.
    settings.Set("paths", "letters", (dir_ / "run" / "letters").string());
    std::string error;
    const auto devices = OpenLinuxDevices(settings, &error);
    ASSERT_TRUE(devices) << error;
    platform::Topology t;
    ASSERT_EQ(devices->Topology().Snapshot(t), kErrorSuccess);
    EXPECT_EQ(t.volumes.size(), 5u);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "run" / "letters"));
    // Letters are looked up whatever their case. The CD is the first volume of the walk and so
    // gets D, the first letter given out.
    const auto cd = devices->Letters().Resolve('d');
    ASSERT_TRUE(cd);
    EXPECT_EQ(cd->lun.sgNode, "/dev/sg1");
    // Taking a snapshot does not by itself produce events: devices that were there from the start
    // are not reported as arrivals.
    EXPECT_TRUE(devices->Events().Drain().empty());
}

// Removes a drive from the bed the moment the walk reads its LUN's type.
class VanishingTree : public DeviceTree {
public:
    // Takes full syspaths with /sys in front, since they are compared with what the walk asks for
    // and handed on to the bed. The tree and the bed are borrowed and have to outlive this object.
    VanishingTree(DeviceTree& real, fakes::Testbed& bed, std::string lun, std::string device)
        : real_(real), bed_(bed), lun_(std::move(lun)), device_(std::move(device))
    {
    }
    std::vector<DeviceNode> List(const std::string& s, const std::string& t) override { return real_.List(s, t); }
    std::optional<DeviceNode> Ancestor(const std::string& p, const std::string& s, const std::string& t) override
    {
        return real_.Ancestor(p, s, t);
    }
    std::optional<DeviceNode> FromDeviceNumber(char type, unsigned major, unsigned minor) override
    {
        return real_.FromDeviceNumber(type, major, minor);
    }
    std::optional<std::string> Attribute(const std::string& syspath, const std::string& name) override
    {
        // The device goes before the attribute is read, so this very read already finds nothing.
        // The lists the walk fetched earlier still name nodes that no longer exist.
        if (syspath == lun_ && name == "type") bed_.Remove(device_);
        return real_.Attribute(syspath, name);
    }

private:
    DeviceTree& real_;
    fakes::Testbed& bed_;
    std::string lun_;
    std::string device_;
};

TEST_F(UdevTopologyTest, ADeviceVanishingInMidWalkIsLeftOutAndTheRestStays)
{
    bed_.Add(Machine());
    // The trigger is the first unit of the drive, but the whole USB device is removed, so its
    // second unit and its HID interface must be gone from the result as well.
    VanishingTree tree(*tree_, bed_, "/sys" + kDriveStorage + "/6:0:0:0", "/sys" + kDrive);
    const Topology t = ScanTopology(tree, {}).topology;
    for (const StorageLun& l : t.luns) EXPECT_NE(l.usbDeviceId, "1-1.2");
    for (const HidInterface& h : t.hids) EXPECT_NE(h.usbDeviceId, "1-1.2");
    // Four units less the two of the vanished drive.
    EXPECT_EQ(t.luns.size(), 2u) << "the other drives' LUNs";
}

// Answers every control request with success and remembers the address of the last one, so a test
// can see which device was meant.
class NoStrings : public UsbControl {
public:
    int GetStringDescriptor(const UsbAddress& at, std::uint8_t, std::uint16_t, std::uint16_t,
                            std::vector<std::uint8_t>& reply) override
    {
        asked = at;
        // A well-formed string descriptor: 4 bytes long, type 3, with the single value 0x0409 in
        // little-endian order.
        reply = {4, 3, 0x09, 0x04};
        return kErrorSuccess;
    }
    int Reset(const UsbAddress& at) override
    {
        asked = at;
        return kErrorSuccess;
    }
    UsbAddress asked;
};

class LetteredTopologyTest : public UdevTopologyTest {
protected:
    // Builds a new object on the fixture's tree, USB control and clock, so it must not outlive the
    // fixture. The letter table goes to a file in the temporary folder. Within the tests this name
    // hides the type of the same name, which is why they write platform::Topology.
    LinuxTopology Topology()
    {
        return LinuxTopology(*tree_, usb_, clock_, {dir_ / "run" / "letters", dir_ / "mountinfo"});
    }

    // One character for each volume in the order of the walk, with a dash for a volume whose
    // letter is 0, that is, none.
    static std::string Letters(const platform::Topology& t)
    {
        std::string letters;
        for (const Volume& v : t.volumes) letters += v.letter ? v.letter : '-';
        return letters;
    }

    NoStrings usb_;
    // No test here moves the clock forward, and none expects a letter freed during it to be handed
    // out again.
    ManualClock clock_;
};

TEST_F(LetteredTopologyTest, VolumesKeepTheirLettersAndReplugsGetNewOnes)
{
    bed_.Add(Machine());
    LinuxTopology topology = Topology();
    platform::Topology t;
    ASSERT_EQ(topology.Snapshot(t), kErrorSuccess);
    // D is sr0, E and F are sdb1 and sdb2, G is sdc1 and H is sdd1.
    EXPECT_EQ(Letters(t), "DEFGH");
    ASSERT_EQ(topology.Snapshot(t), kErrorSuccess);
    EXPECT_EQ(Letters(t), "DEFGH") << "a rescan changes nothing";

    // The foreign drive leaves; a new drive arrives; the others keep their letters.
    bed_.Remove("/sys" + kForeign);
    const std::string second = kRoot + "/1-7";
    bed_.Add(UsbNode(second, "5c2e:5304", 9, "A: serial=FP0002\n") + Interface(second + "/1-7:1.0", "usb-storage") +
             Lun(second + "/1-7:1.0/host11/target11:0:0/11:0:0:0", 5, "CD") +
             Disk(second + "/1-7:1.0/host11/target11:0:0/11:0:0:0/block/sr1", "sr1", 1, 13, true, 0, 2048, 11));
    ASSERT_EQ(topology.Snapshot(t), kErrorSuccess);
    EXPECT_EQ(Letters(t), "DEFHI") << "G was just freed: not given again yet";

    // The first drive is plugged again: new diskseqs, letters again, none shared.
    bed_.Remove("/sys" + kDrive);
    ASSERT_EQ(topology.Snapshot(t), kErrorSuccess);
    EXPECT_EQ(Letters(t), "HI");
    const std::string replugged = kHub + "/1-1.3";  // in the hub's next port
    const std::string storage = replugged + "/1-1.3:1.0/host12/target12:0:0/12:0:0:0";
    // It has the same serial as before but another port, another disk sequence number and only the
    // CD unit.
    bed_.Add(UsbNode(replugged, "5c2e:3111", 10, "A: serial=VX0001\n") +
             Interface(replugged + "/1-1.3:1.0", "usb-storage") + Lun(storage, 5, "CD-ROM") +
             Disk(storage + "/block/sr2", "sr2", 2, 14, true, 1024, 2048, 11));
    ASSERT_EQ(topology.Snapshot(t), kErrorSuccess);
    // The letter J stands first because the list follows the USB paths, and 1-1.3 comes before 1-3
    // and 1-7. The matching serial does not bring D back.
    EXPECT_EQ(Letters(t), "JHI");

    // A small letter finds the volume too, and H has come through both removals on the same
    // partition. G is still free and leads nowhere.
    const auto target = topology.Resolve('h');
    ASSERT_TRUE(target);
    EXPECT_EQ(target->volume.node, "/dev/sdd1");
    EXPECT_EQ(target->lun.driver, "uas");
    EXPECT_FALSE(topology.Resolve('G'));
}

// Each drive the backend leaves out, or leaves without a letter, gets one line in the
// listing, however many snapshots it takes: a serial longer than a string descriptor holds,
// and a volume that finds every letter from D to Z taken.
TEST_F(LetteredTopologyTest, WhatASnapshotLeavesOutGetsOneLinePerListing)
{
    const std::string overlong = kRoot + "/1-4";
    const std::string many = kRoot + "/1-8";
    const std::string storage = many + "/1-8:1.0/host13/target13:0:0/13:0:0:0";
    std::string partitions;
    // The machine's five volumes and these nineteen: one more than there are letters.
    for (int p = 1; p <= 19; ++p) {
        // Minor numbers run from 65 to 83, right after the disk's own 64, so no two nodes share a
        // number.
        partitions += Partition(storage + "/block/sde/sde" + std::to_string(p), "sde" + std::to_string(p), 64 + p, p);
    }
    // D to Z are 23 letters, while 5 and 19 volumes make 24. The disk sits at port 1-8, behind all
    // others, so its last partition is the one that goes without.
    bed_.Add(Machine() + UsbNode(overlong, "5c2e:3100", 6, "A: serial=" + std::string(400, 'x') + "\n") +
             UsbNode(many, "5c2e:3111", 11, "A: serial=MANY0001\n") + Interface(many + "/1-8:1.0", "usb-storage") +
             Lun(storage, 0, "Disk") + Disk(storage + "/block/sde", "sde", 64, 20, true, 8192, 512) + partitions);
    LinuxTopology topology = Topology();
    const std::vector<std::string> expected = {
        "The drive \"" + std::string(126, 'x') + "...\" is left out: its serial is longer than 378 bytes",
        "The drive \"MANY0001\" is left without a letter: every letter from D to Z is taken",
    };
    // The second pass shows that the lines are held back only within one listing: a new scope
    // prints them again.
    for (int listing = 0; listing < 2; ++listing) {
        platform::Topology t;
        ::testing::internal::CaptureStdout();
        {
            // Lives only in the inner block, so the listing has ended before the output is
            // compared. Within it, two snapshots and a lookup each have the chance to print a line
            // a second time.
            const ListingScope scope;
            ASSERT_EQ(topology.Snapshot(t), kErrorSuccess);
            ASSERT_EQ(topology.Snapshot(t), kErrorSuccess);
            EXPECT_TRUE(topology.Resolve('D'));
        }
        const std::string printed = ::testing::internal::GetCapturedStdout();
        // Compares the whole output, so a repeated line, a further one or a change of order fails.
        EXPECT_EQ(printed, expected[0] + "\n" + expected[1] + "\n") << "listing " << listing;
        EXPECT_EQ(Letters(t), "DEFGHIJKLMNOPQRSTUVWXYZ-");
    }
}

TEST_F(LetteredTopologyTest, ControlRequestsGoToTheDevicesAddress)
{
    bed_.Add(Machine());
    LinuxTopology topology = Topology();
    std::string text;
    EXPECT_EQ(topology.GetStringDescriptor("1-1.2", 3, text), kErrorSuccess);
    // Bus and device number are the busnum and devnum attributes of the drive, 1 and 5, not parts
    // of its ID.
    EXPECT_EQ(usb_.asked.bus, 1u);
    EXPECT_EQ(usb_.asked.device, 5u);
    // A knock is accepted for this drive, while the one for 1-2 below is refused because of its
    // vendor ID, before the question of what the bytes say.
    EXPECT_EQ(topology.ModeSwitchKnock("1-1.2", {5, 5, 6, 6, 5, 5}), kErrorSuccess);
    EXPECT_EQ(topology.Reenumerate("1-3"), kErrorSuccess);
    // The recorded address has changed from 5 to 4, so the reset really went out, and to the other
    // device.
    EXPECT_EQ(usb_.asked.device, 4u);
    EXPECT_EQ(topology.ModeSwitchKnock("1-2", {5}), kErrorAccessDenied) << "not a drive of ours";
    // An ID that no device in the tree has is an error of its own, distinct from the refusal
    // above.
    EXPECT_EQ(topology.Reenumerate("9-9"), kErrorFileNotFound);

    // 240:0 is the number HidNodes gave to hidraw0. The search goes from that node up through its
    // HID device and interface to the USB device.
    const auto owner = UsbIdentityOfCharDevice(*tree_, 240, 0);
    ASSERT_TRUE(owner) << "the hidraw node's USB device, found by its device number";
    EXPECT_EQ(owner->address.device, 5u);
    EXPECT_EQ(owner->serial, "VX0001");
}

TEST_F(LetteredTopologyTest, TheUdevMonitorTellsOfArrivalsAndRemovals)
{
    bed_.Add(Machine());
    LinuxTopology topology = Topology();
    // The monitor has to be set up before the changes it is to report. The events also need the
    // topology, which knows the letter of a changed volume.
    LinuxDeviceEvents events(MonitorBlockChanges(), topology);
    EXPECT_TRUE(events.Drain().empty());

    const std::string second = kRoot + "/1-7";
    const std::string cd = second + "/1-7:1.0/host11/target11:0:0/11:0:0:0/block/sr1";
    bed_.Add(UsbNode(second, "5c2e:5304", 9, "A: serial=FP0002\n") + Interface(second + "/1-7:1.0", "usb-storage") +
             Lun(second + "/1-7:1.0/host11/target11:0:0/11:0:0:0", 5, "CD") +
             Disk(cd, "sr1", 1, 13, true, 0, 2048, 11));
    // Sent after the records are in the bed, so that a scan prompted by the event finds the new CD
    // and can give it a letter.
    bed_.Uevent("/sys" + cd, "add");
    auto drained = events.Drain();
    ASSERT_EQ(drained.size(), 1u);
    EXPECT_EQ(drained[0].kind, DeviceEvent::Kind::kArrival);
    // The five volumes of the machine hold D to H, so the new one gets I.
    EXPECT_EQ(drained[0].letter, 'I');

    // Sent while the device is still in the bed, so that the event refers to something the bed
    // knows; the device itself goes afterwards.
    bed_.Uevent("/sys" + cd, "remove");
    bed_.Remove("/sys" + second);
    drained = events.Drain();
    ASSERT_EQ(drained.size(), 1u);
    EXPECT_EQ(drained[0].kind, DeviceEvent::Kind::kRemoval);
    // The volume is gone by the time of the drain, so its letter has to come from what was known
    // before.
    EXPECT_EQ(drained[0].letter, 'I');
    // Draining empties the queue: an event is handed out once.
    EXPECT_TRUE(events.Drain().empty());
}

}  // namespace
