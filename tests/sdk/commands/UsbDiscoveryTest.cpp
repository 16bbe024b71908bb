// USB discovery against banks of drives played by an emulator: families switched and not,
// the mode-switch knock and its waits, the HID node of each drive, and the letters and
// units of a drive's LUNs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sdk/commands/CUsbDeviceFinder.h"
#include "sdk/commands/DriveLetterMap.h"
#include "sdk/commands/VidPidFilter.h"
#include "tests/sdk/commands/EmulatorContext.h"
#include "tests/sdk/commands/FakeCommandDevices.h"

namespace {

using commandstest::EmulatorContextTest;
using nlohmann::json;
using std::chrono::milliseconds;

// String 4 of an FF-group drive ("U3"): its storage-mode IDs at characters 21-24 and
// 25-28, counted from 0. Characters 22-29 would read "C2E5" and "104F".
const std::string kFamily1Storage = std::string("U3") + "0123456789ABCDEFGHI" + "5C2E" + "5104" + "F";
// String 4 of an F3-group drive ("32"): bit 1 of character 4 says it is switched.
const std::string kFamily2Switched = "32xxB";      // 'B' = 0x42
const std::string kFamily2Storage = "32xx@";       // '@' = 0x40

// knockTo: the product ID the drive re-attaches with after a knock; 0: it has no model.
json Drive(const std::string& serial, const std::string& productId, const std::string& string4, unsigned knockTo,
           const std::string& letter)
{
    json d = {{"serial", serial},
              {"productId", productId},
              {"strings", {{"4", string4}}},
              {"luns", json::array({{{"type", "disk"}, {"letter", letter}, {"sectors", 2048}}})},
              {"hid", {{"inputReportLength", 65}, {"outputReportLength", 65}, {"usagePage", "0xFF00"}, {"usage", 1}}}};
    if (knockTo != 0) {
        d["family"] = "echo";
        d["model"] = {{"knockProductId", knockTo}};
    }
    return d;
}

std::string Serial(const DiscoveredDevices& t, std::size_t i)
{
    return t.serials[i].data();
}

DriveQuery Query(std::uint16_t productId, const char* serial)
{
    DriveQuery query;
    query.vendorId = 0x5C2E;
    query.productId = productId;
    std::strcpy(query.serial.data(), serial);
    return query;
}

int IndexOf(const DiscoveredDevices& t, const std::string& serial)
{
    for (std::size_t i = 0; i < t.count; ++i) {
        if (Serial(t, i) == serial) return static_cast<int>(i);
    }
    return -1;
}

class UsbDiscoveryTest : public EmulatorContextTest {
protected:
    void SetUp() override
    {
        const std::uint32_t vendors[] = {0x5C2E, 0x5C2E};
        const std::uint32_t products[] = {0x3111, 0x5104};
        ASSERT_EQ(SetVidPidFilter(vendors, products, 2), 0u);
    }
    void TearDown() override { SetVidPidFilter(nullptr, nullptr, 0); }

    int Knocks()
    {
        int n = 0;
        for (const std::string& line : emu_->CommandLog()) n += line.find("usb.knock") != std::string::npos ? 1 : 0;
        return n;
    }
};

TEST_F(UsbDiscoveryTest, BothFamiliesSwitchedOrKnockedIntoTheirHidMode)
{
    StartOn(json{{"drives",
                  {Drive("VDX3111S", "0xE111", kFamily2Switched, 0, "D"),
                   Drive("VDX3111K", "0x3111", kFamily2Storage, 0xE111, "E"),
                   Drive("VDX5104S", "0xE104", kFamily1Storage, 0, "F"),
                   Drive("VDX5104K", "0x5104", kFamily1Storage, 0xE104, "G")}}});

    CUsbDeviceFinder storageWalk;
    ASSERT_EQ(storageWalk.Walk(false), 0u);
    const DiscoveredDevices& before = storageWalk.Table();
    ASSERT_EQ(before.count, 4);
    EXPECT_EQ(Knocks(), 0) << "a walk without HID mode only reads descriptors";
    struct Before {
        const char* serial;
        std::uint16_t pid, otherPid;
        std::uint8_t switched;
    } expectedBefore[] = {
        {"VDX3111S", 0xE111, 0, 1},  // switched F3 drive: no other IDs outside a HID walk
        {"VDX3111K", 0, 0x3111, 0},
        {"VDX5104S", 0xE104, 0x5104, 1},  // the other IDs from string 4
        {"VDX5104K", 0, 0x5104, 0},
    };
    for (const Before& e : expectedBefore) {
        const int i = IndexOf(before, e.serial);
        ASSERT_GE(i, 0) << e.serial;
        EXPECT_EQ(before.deviceIds[i].productId, e.pid) << e.serial;
        EXPECT_EQ(before.otherModeIds[i].productId, e.otherPid) << e.serial;
        EXPECT_EQ(before.switched[i], e.switched) << e.serial;
        EXPECT_EQ(before.hidPaths[i][0], '\0') << e.serial;
    }

    DiscoveredDevices found;
    ASSERT_EQ(CUsbDeviceFinder().Scan(&found), 0u);
    ASSERT_EQ(found.count, 4);
    EXPECT_EQ(Knocks(), 2);
    struct After {
        const char* serial;
        std::uint16_t pid, otherPid;
        std::uint8_t family;
        const char* mark;
    } expected[] = {
        {"VDX3111S", 0xE111, 0xE111, kFamilyF3, "32"},
        {"VDX3111K", 0xE111, 0x3111, kFamilyF3, "32"},
        {"VDX5104S", 0xE104, 0x5104, kFamilyFF, "U3"},
        {"VDX5104K", 0xE104, 0x5104, kFamilyFF, "U3"},
    };
    const platform::Topology t = Snapshot();
    for (const After& e : expected) {
        const int i = IndexOf(found, e.serial);
        ASSERT_GE(i, 0) << e.serial;
        EXPECT_EQ(found.deviceIds[i].vendorId, 0x5C2E);
        EXPECT_EQ(found.deviceIds[i].productId, e.pid) << e.serial;
        EXPECT_EQ(found.otherModeIds[i].productId, e.otherPid) << e.serial;
        EXPECT_EQ(found.family[i], e.family) << e.serial;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(found.marks[i].data())), e.mark) << e.serial;
        EXPECT_EQ(found.fullSpeed[i], 0) << "high-speed pipes";
        std::string node;
        for (const auto& h : t.hids) {
            for (const auto& d : t.devices) {
                if (d.id == h.usbDeviceId && d.serial == e.serial) node = h.node;
            }
        }
        EXPECT_EQ(std::string(found.hidPaths[i].data()), node) << e.serial;
    }
    EXPECT_EQ(clock_.Sleeps(), (std::vector<milliseconds>{milliseconds(1000), milliseconds(4000), milliseconds(1000),
                                                          milliseconds(4000)}))
        << "1 s and 4 s after each knock; each drive is back at the first poll";
}

TEST_F(UsbDiscoveryTest, AStringFourIsReadFromCharacterTwentyOne)
{
    // The drive names its own storage PID at 25-28; read one character later it would
    // name 0x104F and count as switched.
    StartOn(json{{"drives", {Drive("VDX5104O", "0x5104", kFamily1Storage, 0xE104, "D")}}});
    DiscoveredDevices found;
    ASSERT_EQ(FindUsbDevices(&found), 1u);
    EXPECT_EQ(found.switched[0], 0);
    EXPECT_EQ(found.otherModeIds[0].productId, 0x5104);
    EXPECT_EQ(found.deviceIds[0].productId, 0xE104);
    EXPECT_EQ(Knocks(), 1);
}

TEST_F(UsbDiscoveryTest, DevicesTheFilterOrTheirStringsDoNotAdmitArePassedOver)
{
    json shortString = Drive("VDX5104T", "0x5104", kFamily1Storage.substr(0, 28), 0, "E");
    json otherFamily = Drive("VDX5104X", "0xE104", "XY" + kFamily1Storage.substr(2), 0, "F");
    json noString4 = Drive("VDX5104N", "0xE104", kFamily1Storage, 0, "G");
    noString4.erase("strings");
    json shortF3 = Drive("VDX3111T", "0xE111", "32xx", 0, "H");
    json onePipe = Drive("VDX3111P", "0xE111", kFamily2Switched, 0, "I");
    onePipe["pipes"] = {512};
    json fullSpeed = Drive("VDX3111F", "0xE111", kFamily2Switched, 0, "J");
    fullSpeed["pipes"] = {64, 64};
    json foreign = Drive("VDX3100A", "0x3100", kFamily2Switched, 0, "K");
    StartOn(json{{"drives", {shortString, otherFamily, noString4, shortF3, onePipe, fullSpeed, foreign}}});

    DiscoveredDevices found;
    ASSERT_EQ(FindUsbDevices(&found), 1u);
    EXPECT_EQ(Serial(found, 0), "VDX3111F");
    EXPECT_EQ(found.fullSpeed[0], 1) << "a second pipe of 64 bytes";
    EXPECT_EQ(Knocks(), 0);
}

TEST_F(UsbDiscoveryTest, ADriveThatNeverComesBackAfterTheKnockIsSkipped)
{
    StartOn(json{{"drives",
                  {Drive("VDX3111K", "0x3111", kFamily2Storage, 0xE111, "D"),
                   Drive("VDX3111S", "0xE111", kFamily2Switched, 0, "E")}}});
    // The drive goes as it is knocked and does not re-attach.
    clock_.onSleep = [this](milliseconds d) {
        if (d == milliseconds(1000)) emu_->Unplug("VDX3111K");
    };
    DiscoveredDevices found;
    ASSERT_EQ(FindUsbDevices(&found), 1u);
    EXPECT_EQ(Serial(found, 0), "VDX3111S");
    std::vector<milliseconds> waits{milliseconds(1000), milliseconds(4000)};
    waits.insert(waits.end(), 10, milliseconds(3000));
    EXPECT_EQ(clock_.Sleeps(), waits) << "ten polls, 3 s apart";
}

TEST_F(UsbDiscoveryTest, AFidoInterfaceIsNotTheDrivesHidNode)
{
    json fido = Drive("VDX3111S", "0xE111", kFamily2Switched, 0, "D");
    fido["hid"]["usagePage"] = "0xF1D0";
    StartOn(json{{"drives", {fido}}});
    DiscoveredDevices found;
    EXPECT_EQ(CUsbDeviceFinder().Scan(&found), 3u);
    EXPECT_EQ(FindUsbDevices(&found), 0u);
    EXPECT_EQ(clock_.Sleeps(), std::vector<milliseconds>(2 * 19, milliseconds(1000))) << "20 tries a second apart";
}

TEST_F(UsbDiscoveryTest, SerialsAreComparedWholeIgnoringCase)
{
    json one = Drive("VDX1", "0xE111", kFamily2Switched, 0, "D");
    json ten = Drive("VDX10", "0xE111", kFamily2Switched, 0, "E");
    ten["luns"] = json::array({{{"type", "cdrom"}, {"letter", "F"}, {"image", "cd/vardex-3111.iso"}},
                               {{"type", "disk"}, {"letter", "E"}, {"sectors", 2048}}});
    StartOn(json{{"drives", {ten, one}}});
    DiscoveredDevices found;
    ASSERT_EQ(FindUsbDevices(&found), 2u);
    EXPECT_NE(std::string(found.hidPaths[0].data()), std::string(found.hidPaths[1].data()));

    DriveQuery query = Query(0xE111, "vdx1");
    ASSERT_EQ(MapDriveLettersToDevices(&query), 0u);
    EXPECT_EQ(query.count, 1) << "VDX10's LUNs are not VDX1's";
    EXPECT_EQ(query.letters[0], 'D');

    DriveQuery tenQuery = Query(0xE111, "VDX10");
    ASSERT_EQ(MapDriveLettersToDevices(&tenQuery), 0u);
    EXPECT_EQ(tenQuery.count, 2);
    EXPECT_EQ(tenQuery.letters[0], 'F') << "unit 0, the CD-ROM";
    EXPECT_EQ(tenQuery.letters[1], 'E');
    EXPECT_EQ(tenQuery.luns[1], 1);
    DriveQuery units = tenQuery;
    units.count = 0;
    ASSERT_EQ(CollectDeviceLuns(&units), 0u);
    EXPECT_EQ(units.count, 2);
    EXPECT_EQ(units.luns[0], 0);
    EXPECT_EQ(units.luns[1], 1);

    EXPECT_EQ(StrEqualNoCasePrefix("VDX1", "vdx10"), 0) << "the prefix rule stays what it is";
    EXPECT_EQ(StrEqualNoCasePrefix("VDX1", "VDX2"), 1);
}

TEST_F(UsbDiscoveryTest, AtMostThirtyTwoDrivesAreRecorded)
{
    json drives = json::array();
    for (int i = 0; i < 33; ++i) {
        json d = Drive("VDX" + std::to_string(100 + i), "0xE111", kFamily2Switched, 0, "");
        d["luns"][0].erase("letter");
        drives.push_back(d);
    }
    StartOn(json{{"drives", drives}});
    DiscoveredDevices found;
    EXPECT_EQ(FindUsbDevices(&found), 32u);
    EXPECT_EQ(Serial(found, 31), "VDX131");
}

// One USB device "VDX1" of the fakes, with the given LUNs.
void AddDevice(commandstest::FakeCommandContext& fake, std::uint16_t productId, std::initializer_list<unsigned> units,
               bool removable = false)
{
    platform::UsbDevice d;
    d.id = "1-1";
    d.vendorId = 0x5C2E;
    d.productId = productId;
    d.serial = "VDX1";
    fake.devices.topology.devices.push_back(d);
    for (const unsigned unit : units) {
        platform::StorageLun l;
        l.id = "lun" + std::to_string(unit);
        l.usbDeviceId = "1-1";
        l.lun = unit;
        l.removable = removable;
        fake.devices.topology.luns.push_back(l);
    }
}

// Units over 7 and the filter itself, over the fakes.
TEST(UsbDiscoveryFakeTest, UnitsOfEightAndOverGetNoLetter)
{
    commandstest::FakeCommandContext fake;
    AddDevice(fake, 0xE111, {9u, 0u, 8u});
    for (const platform::StorageLun& l : fake.devices.topology.luns) {
        platform::Volume v;
        v.lunId = l.id;
        v.letter = static_cast<char>('D' + l.lun);
        fake.devices.topology.volumes.push_back(v);
    }
    DriveQuery query = Query(0xE111, "VDX1");
    ASSERT_EQ(MapDriveLettersToDevices(&query), 0u);
    EXPECT_EQ(query.count, 1);
    EXPECT_EQ(query.letters[0], 'D');
    EXPECT_EQ(query.letters[1], 0);
}

// Letters belong to volumes, whatever the disk's type: the first partition of a fixed disk
// gives its LUN its letter, as a removable disk's does.
TEST(UsbDiscoveryFakeTest, APartitionOfAFixedDiskGivesItsLetter)
{
    for (const int driveType : {3, 2}) {
        SCOPED_TRACE(driveType);
        commandstest::FakeCommandContext fake;
        AddDevice(fake, 0x6000, {0u}, driveType == 2);
        for (const unsigned partition : {1u, 2u}) {
            platform::Volume v;
            v.lunId = "lun0";
            v.partition = partition;
            v.driveType = driveType;
            v.letter = static_cast<char>('E' + partition);
            fake.devices.topology.volumes.push_back(v);
        }
        DriveQuery query = Query(0x6000, "VDX1");
        ASSERT_EQ(MapDriveLettersToDevices(&query), 0u);
        EXPECT_EQ(query.count, 1);
        EXPECT_EQ(query.letters[0], 'F');
    }
}

// Nothing listed (the USB tree cannot be read) is a mapping of nothing, not a failure.
TEST(UsbDiscoveryFakeTest, AUsbTreeThatCannotBeReadMapsNothing)
{
    commandstest::FakeCommandContext fake;
    fake.devices.snapshotError = 31;
    DriveQuery query = Query(0xE111, "VDX1");
    EXPECT_EQ(MapDriveLettersToDevices(&query), 0u);
    EXPECT_EQ(CollectDeviceLuns(&query), 0u);
    EXPECT_EQ(query.count, 0);
    EXPECT_EQ(query.letters[0], 0);
    EXPECT_EQ(fake.devices.usbCalls, (std::vector<std::string>{"snapshot", "snapshot"}));
    EXPECT_EQ(MapDriveLettersToDevices(nullptr), 1u);
    EXPECT_EQ(CollectDeviceLuns(nullptr), 1u);
}

TEST(VidPidFilterTest, OtherModeIdsAndTheEmptyFilter)
{
    EXPECT_EQ(SetVidPidFilter(nullptr, nullptr, 0), 0u);
    EXPECT_TRUE(VidPidFilterAdmits(0x1234, 0x5678)) << "an empty filter admits everything";
    EXPECT_FALSE(VidPidFilterAdmits(0, 0));
    const std::uint32_t vendors[] = {0x15C2E, 0x5C2E};
    const std::uint32_t products[] = {0x3111, 0x23100};  // the low 16 bits count
    ASSERT_EQ(SetVidPidFilter(vendors, products, 2), 0u);
    struct Row {
        std::uint16_t vid, pid;
        bool admitted;
    } rows[] = {{0x5C2E, 0x3111, true}, {0x5C2E, 0xE111, true}, {0x5C2E, 0xE100, true}, {0x5C2E, 0x5104, false},
                {0x5C2E, 0xD111, false}, {0x1234, 0x3111, false}, {0x5C2E, 0x3100, true}};
    for (const Row& r : rows) EXPECT_EQ(VidPidFilterAdmits(r.vid, r.pid), r.admitted) << std::hex << r.pid;
    std::vector<std::uint32_t> many(257, 0x5C2E);
    EXPECT_EQ(SetVidPidFilter(many.data(), many.data(), 257), 1u);
    EXPECT_FALSE(VidPidFilterAdmits(0x5C2E, 0x5C2E)) << "a refused filter leaves the last one";
    SetVidPidFilter(nullptr, nullptr, 0);
}

}  // namespace

namespace {

TEST_F(UsbDiscoveryTest, TheDefaultBanksFlashDrivesAreFoundAndSwitched)
{
    StartOn();
    const std::uint32_t vendors[] = {0x5C2E, 0x5C2E, 0x5C2E, 0x5C2E};
    const std::uint32_t products[] = {0x3100, 0x3111, 0x5104, 0x5304};
    ASSERT_EQ(SetVidPidFilter(vendors, products, 4), 0u);
    DiscoveredDevices found;
    ASSERT_EQ(CUsbDeviceFinder().Scan(&found), 0u);
    EXPECT_EQ(Knocks(), 4) << "they start in storage mode";
    struct Row {
        const char* serial;
        std::uint16_t hidPid, storagePid;
        std::uint8_t family;
        char cdLetter, diskLetter;
    } rows[] = {
        {"VDX3100A00000001", 0xE100, 0x3100, kFamilyF3, 'E', 'F'},
        {"VDX3111A00000001", 0xE111, 0x3111, kFamilyF3, 'G', 'H'},
        {"VDX5104A00000001", 0xE104, 0x5104, kFamilyFF, 'I', 'J'},
        {"VDX5304A00000001", 0xE304, 0x5304, kFamilyFF, 'K', 'L'},
    };
    ASSERT_EQ(found.count, 4);
    for (const Row& row : rows) {
        const int i = IndexOf(found, row.serial);
        ASSERT_GE(i, 0) << row.serial;
        EXPECT_EQ(found.deviceIds[i].productId, row.hidPid) << row.serial;
        EXPECT_EQ(found.otherModeIds[i].productId, row.storagePid) << row.serial;
        EXPECT_EQ(found.family[i], row.family) << row.serial;
        EXPECT_NE(found.hidPaths[i][0], '\0') << row.serial;
        DriveQuery query = Query(row.hidPid, row.serial);
        ASSERT_EQ(MapDriveLettersToDevices(&query), 0u);
        EXPECT_EQ(query.count, 2) << row.serial;
        EXPECT_EQ(query.letters[0], row.cdLetter) << row.serial;
        EXPECT_EQ(query.letters[1], row.diskLetter) << row.serial;
    }
}

}  // namespace

namespace {

TEST(UsbDiscoveryFakeTest, DoublesGoByDeviceIdNotBySerial)
{
    commandstest::FakeCommandContext fake;
    for (const char* id : {"1-1", "1-2", "1-1"}) {  // 1-1 listed twice; 1-2 a twin with the same serial
        platform::UsbDevice d;
        d.id = id;
        d.vendorId = 0x5C2E;
        d.productId = 0xE111;
        d.serial = "TWIN";
        d.pipeMaxPacketSizes = {512, 512};
        fake.devices.topology.devices.push_back(d);
        fake.devices.usbStrings[id] = {{3, "TWIN"}, {4, "32xxB"}};
        platform::HidInterface h;
        h.usbDeviceId = id;
        h.node = std::string("hid-") + id;
        h.vendorId = 0x5C2E;
        h.productId = 0xE111;
        h.serial = "twin";
        fake.devices.topology.hids.push_back(h);
    }
    DiscoveredDevices found;
    ASSERT_EQ(FindUsbDevices(&found), 2u);
    EXPECT_EQ(std::string(found.hidPaths[0].data()), "hid-1-1");
    EXPECT_EQ(std::string(found.hidPaths[1].data()), "hid-1-2") << "each twin its own interface";
}

}  // namespace
