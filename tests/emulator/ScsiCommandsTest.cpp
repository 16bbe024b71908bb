// The shared SCSI command set through the emulated backend: what a CD-ROM LUN answers
// from its ISO image, what a disk LUN stores, and what the drive refuses.
#include <fstream>
#include <iterator>

#include "platform/WinError.h"
#include "platform/emulated/EmulatorConnection.h"
#include "tests/emulator/EmulatorFixture.h"

namespace emutest {
namespace {

using platform::DataDirection;
using SharedCommands = EmulatorFixture;

// Sends SCSI commands to emulated LUNs and compares the data, sense and return codes with what the
// ISO file, the written sectors or the table rows predict. Most tests take a fresh look at the
// topology or a target name, issue CDBs built by the TestDrives.h helpers, and check the result.
// The tests for dumps and volumes start the emulator on a small bank of their own, because they
// depend on a known disk size. State left by one command matters to the next: pending sense,
// overlapping writes and the content of sector 0.
std::vector<std::uint8_t> FileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Needs four bytes from `at` on. The first byte is cast before its shift because a value of 0x80
// or more would otherwise move into the sign bit of an int. Bytes 00 00 08 00 give 2048.
std::uint32_t Be32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

TEST_F(SharedCommands, CdLunAnswersInquiryCapacityAndTheIsoSectors)
{
    const std::string cd = Target(k5104, 5);
    const auto iso = FileBytes(TestDataDir() / "cd" / "vardex-5104.iso");
    // The capacity check divides the file size by 2048, which is exact only for whole sectors.
    ASSERT_EQ(iso.size() % 2048, 0u);

    // The 0xAA fill makes an overrun visible: 96 bytes are asked for and 44 come back, so byte 44
    // must still hold the fill.
    std::vector<std::uint8_t> inquiry(96, 0xAA);
    auto r = In(cd, Inquiry(96), inquiry);
    ASSERT_EQ(r.Code(), 0);
    ASSERT_EQ(r.transferred, 44u) << "the shared 36 bytes and the drive's controller signature";
    EXPECT_EQ(inquiry[0], 5) << "CD-ROM";
    EXPECT_EQ(inquiry[1], 0x80) << "removable";
    EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 32), "Vardex  CD-ROM          ");
    EXPECT_EQ(std::string(inquiry.begin() + 36, inquiry.begin() + 44), "FFAP1234");
    EXPECT_EQ(inquiry[44], 0xAA) << "nothing past what was sent";

    std::vector<std::uint8_t> capacity(8);
    ASSERT_EQ(In(cd, kReadCapacity, capacity).Code(), 0);
    // READ CAPACITY returns the address of the last block, not the number of blocks, hence the
    // minus one: an image of 100 sectors would report 99.
    EXPECT_EQ(Be32(capacity, 0), iso.size() / 2048 - 1);
    EXPECT_EQ(Be32(capacity, 4), 2048u);

    // ISO 9660 keeps its first 16 sectors for system use, so descriptors begin at byte 16 * 2048 =
    // 32768. Byte 0 of a descriptor is its type and the identifier CD001 fills bytes 1 to 5.
    std::vector<std::uint8_t> sectors(3 * 2048);
    r = In(cd, Rw10(0x28, 16, 3), sectors);  // the volume descriptors
    ASSERT_EQ(r.Code(), 0);
    EXPECT_EQ(r.transferred, sectors.size());
    EXPECT_TRUE(std::equal(sectors.begin(), sectors.end(), iso.begin() + 16 * 2048));
    EXPECT_EQ(std::string(sectors.begin() + 1, sectors.begin() + 6), "CD001");
}

TEST_F(SharedCommands, VitalProductDataNamesTheSerial)
{
    const std::string disk = Target(k5304, 0);
    std::vector<std::uint8_t> page(64);
    auto r = In(disk, Inquiry(64, true, 0x80), page);
    ASSERT_EQ(r.Code(), 0);
    ASSERT_EQ(page[1], 0x80);
    // Byte 3 of a VPD page is the length of what follows the four-byte header, so it bounds the
    // serial.
    EXPECT_EQ(std::string(page.begin() + 4, page.begin() + 4 + page[3]), k5304);
    r = In(disk, Inquiry(64, true, 0x00), page);
    ASSERT_EQ(r.Code(), 0);
    // Page 0x00 lists the supported pages in ascending order after the same header. Only the first
    // two are compared, so further pages may follow them.
    EXPECT_EQ(std::vector<std::uint8_t>(page.begin() + 4, page.begin() + 6), (std::vector<std::uint8_t>{0x00, 0x80}));
}

TEST_F(SharedCommands, RefusalsCarryTheirSenseAndRequestSenseReportsIt)
{
    const std::string cd = Target(k3100, 5), disk = Target(k3100, 0);
    // Sense key 5 is ILLEGAL REQUEST; the additional code 0x20 means an invalid opcode, 0x21 an
    // address out of range and 0x24 an invalid field in the CDB. A write to the CD-ROM is expected
    // to fail as an unknown opcode, not as write protection.
    struct Case {
        const char* what;
        std::string target;
        std::vector<std::uint8_t> cdb;
        DataDirection direction;
        std::uint8_t key, asc;
    } cases[] = {
        {"read past the end", cd, Rw10(0x28, 0xFFFFFF, 1), DataDirection::kIn, 0x05, 0x21},
        {"write to a CD-ROM", cd, Rw10(0x2A, 0, 1), DataDirection::kOut, 0x05, 0x20},
        {"write past the end", disk, Rw10(0x2A, 131072, 1), DataDirection::kOut, 0x05, 0x21},
        {"unknown opcode", disk, {0xC5, 0, 0, 0, 0, 0}, DataDirection::kNone, 0x05, 0x20},
        {"unknown VPD page", disk, Inquiry(64, true, 0x83), DataDirection::kIn, 0x05, 0x24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> data(2048);
        const auto r = Send(c.target, c.cdb, c.direction, data);
        EXPECT_EQ(r.Code(), -2) << "CHECK CONDITION";
        // The additional sense code is byte 12 and its qualifier byte 13, so 14 bytes are the
        // least that hold both.
        ASSERT_GE(r.senseLength, 14u);
        // The low four bits of byte 2 are the sense key; the bits above them are separate flags.
        EXPECT_EQ(r.sense[2] & 0x0F, c.key);
        EXPECT_EQ(r.sense[12], c.asc);
        std::vector<std::uint8_t> sense(18);
        ASSERT_EQ(In(c.target, kRequestSense, sense).Code(), 0);
        EXPECT_EQ(sense[2] & 0x0F, c.key);
        EXPECT_EQ(sense[12], c.asc);
        // The first REQUEST SENSE used up the pending sense, so this one must find key 0. That
        // also leaves the LUN without old sense for the next row.
        ASSERT_EQ(In(c.target, kRequestSense, sense).Code(), 0);
        EXPECT_EQ(sense[2] & 0x0F, 0) << "reported once";
    }
    std::vector<std::uint8_t> none;
    EXPECT_EQ(Send(disk, kTestUnitReady, DataDirection::kNone, none).Code(), 0);
}

// Only a pass-through target named as the protocol names one reaches a LUN (1-P:L, P the
// drive's place in the bank, L the LUN's); every other name is no such device.
TEST_F(SharedCommands, OnlyAWholeTargetNameReachesItsLun)
{
    // The rows below spell out target names by hand, so this pins the format and the place of the
    // 3100 drive in the bank first.
    ASSERT_EQ(Target(k3100, 0), "emu:sg:1-1:0");
    std::string error;
    const auto connection = platform::emulated::EmulatorConnection::Open(emu_->Socket(), &error);
    ASSERT_TRUE(connection) << error;
    // Several bad names would pass a lenient number parser: "00", "+1", "-0" and " 1" all read as
    // valid LUNs. The longest number is 2^64 + 1, which would wrap to 1 in 64 bits and reach a LUN
    // that exists.
    const struct {
        const char* target;
        int code;
    } cases[] = {
        {"emu:sg:1-1:0", 0},   {"emu:sg:1-1:1", 0},  {"emu:sg:1-5:1", 0},   {"emu:sg:1-1:2", 2},
        {"emu:sg:1-1:00", 2},  {"emu:sg:1-1:", 2},   {"emu:sg:1-1", 2},     {"emu:sg:", 2},
        {"emu:sg:1-6:0", 2},   {"emu:sg:01-1:0", 2}, {"emu:sg:1-1:0:0", 2}, {"emu:sg::1-1:0", 2},
        {"emu:sg1-1:0", 2},    {"emu:hid:1-1", 2},   {"xemu:sg:1-1:0", 2},  {"", 2},
        {"emu:sg:1-1:01", 2},  {"emu:sg:1-1:+1", 2}, {"emu:sg:1-1:-0", 2},  {"emu:sg:1-1: 1", 2},
        {"emu:sg:1-1:1x", 2},  {"emu:sg:1-1:18446744073709551617", 2},
    };
    const auto testUnitReady = platform::emulated::Message::binary({0, 0, 0, 0, 0, 0});
    for (const auto& c : cases) {
        const platform::emulated::Message reply = connection->Call({{"op", "scsi"}, {"target", c.target},
                                                                    {"cdb", testUnitReady}, {"direction", 2},
                                                                    {"length", 0}, {"timeout", 1000}});
        EXPECT_EQ(platform::emulated::CodeOf(reply), c.code) << c.target;
    }
}

// SetUp does not call the fixture's own, so a test here begins with a bank of one drive. Its 4096
// sectors of 512 bytes make the 2 MiB.
class Dumps : public EmulatorFixture {
protected:
    // Two MiB: the dump goes in two chunks, with holes.
    void SetUp() override
    {
        StartOn(EmulatorProcess::Options::WithBank(
            {{"drives", {{{"serial", "DUMP1"}, {"productId", "0x6000"}, {"luns", {{{"sectors", 4096}}}}}}}}));
    }
};

TEST_F(Dumps, DumpedImageIsWhatWasWrittenThroughTheBackend)
{
    const platform::Topology t = Snapshot();
    const auto* lun = FindLun(t, "DUMP1", 0);
    ASSERT_TRUE(lun);
    // A model of the disk: zeros wherever nothing is written. Each write is copied in just after
    // the drive takes it, so overlapping writes end with the same winner in both.
    std::vector<std::uint8_t> expected(lun->sectors * lun->sectorSize, 0);
    // Sectors 2047 and 2048 lie on either side of the 1 MiB mark. The write at 1003 lands inside
    // the one at 1000, and with eight sectors to a 4 KiB page the write at 15 crosses from one
    // page to the next. The rows near the end reach the last sector.
    const struct {
        std::uint32_t lba;
        std::uint16_t count;
        std::uint8_t seed;
    } writes[] = {{0, 1, 1}, {1000, 7, 2}, {2047, 2, 3}, {static_cast<std::uint32_t>(lun->sectors - 2), 2, 4}, {1003, 1, 5},
                  // Whole pages, then into them again (through the store's mapping), and across
                  // pages held and not yet held.
                  {8, 16, 6}, {8, 16, 7}, {12, 1, 8}, {20, 16, 9}, {15, 2, 10},
                  {static_cast<std::uint32_t>(lun->sectors - 8), 8, 11}, {static_cast<std::uint32_t>(lun->sectors - 3), 3, 12}};
    for (const auto& w : writes) {
        std::vector<std::uint8_t> data(w.count * 512u);
        // The seed shifts the pattern so that an overwrite can be told from what it replaced:
        // seeds 6 and 7 start with 186 and 217.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(w.seed * 31 + i * 7);
        const auto r = Out(lun->sgNode, Rw10(0x2A, w.lba, w.count), data);
        ASSERT_EQ(r.Code(), 0);
        EXPECT_EQ(r.transferred, data.size());
        std::copy(data.begin(), data.end(), expected.begin() + w.lba * 512);
    }
    const auto dump = emu_->Folder() / "disk.img";
    ASSERT_TRUE(emu_->Dump("DUMP1", "lun0", dump)) << emu_->LastError();
    // Vector equality includes the size, so the dump must also contain the holes as zeros and run
    // to the full length of the LUN.
    EXPECT_TRUE(FileBytes(dump) == expected);
    EXPECT_TRUE(FileBytes(lun->blockNode) == expected) << "the block node is the image";

    // Covers sectors 1000 to 1007: seven written ones, of which 1003 was replaced later, and 1007,
    // which was never written and must read as zeros.
    std::vector<std::uint8_t> back(8 * 512);
    ASSERT_EQ(In(lun->sgNode, Rw10(0x28, 1000, 8), back).Code(), 0);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), expected.begin() + 1000 * 512));
    EXPECT_FALSE(emu_->Dump("DUMP1", "lun1", dump));
    EXPECT_FALSE(emu_->Dump("DUMP1", "hidden", dump)) << "no model offers it";
}


using Volumes = EmulatorFixture;

// A partition entry 0 in an otherwise empty sector 0 of a 4096-sector LUN.
std::vector<std::uint8_t> Mbr(std::uint8_t status, std::uint8_t type, std::uint32_t start, std::uint32_t count,
                              bool signature = true)
{
    // The partition table begins at byte 446. Within an entry the status is at 0, the type at 4,
    // the first sector at 8 and the sector count at 12, which gives 446, 450, 454 and 458.
    std::vector<std::uint8_t> s(512, 0);
    s[446] = status;
    s[450] = type;
    for (int i = 0; i < 4; ++i) {
        // Both numbers are stored with the low byte first: 2048 becomes 00 08 00 00.
        s[454 + i] = static_cast<std::uint8_t>(start >> (8 * i));
        s[458 + i] = static_cast<std::uint8_t>(count >> (8 * i));
    }
    if (signature) s[510] = 0x55, s[511] = 0xAA;
    return s;
}

TEST_F(Volumes, ADiskVolumeIsPartitionOneOnceSectorZeroHoldsAnMbr)
{
    StartOn(EmulatorProcess::Options::WithBank(
        {{"drives", {{{"serial", "MBR1"}, {"productId", "0x6000"}, {"luns", {{{"sectors", 4096}, {"letter", "G"}}}}}}}}));
    // The LUN has 4096 sectors, so 2048 + 2048 ends exactly at its end and is accepted, while a
    // count of 2049 is one too many. Rows run in order on the same LUN, so the third also shows a
    // volume going back from partition 1 to 0.
    const struct {
        const char* what;
        std::vector<std::uint8_t> sector0;
        unsigned partition;
    } cases[] = {
        {"a valid MBR", Mbr(0x80, 0x07, 2048, 2048), 1},
        {"an inactive entry", Mbr(0x00, 0x0C, 64, 100), 1},
        {"no signature", Mbr(0x80, 0x07, 2048, 2048, false), 0},
        {"entry 0 unused", Mbr(0x80, 0x00, 2048, 2048), 0},
        {"a bad status byte", Mbr(0x12, 0x07, 2048, 2048), 0},
        {"starting at sector 0", Mbr(0x80, 0x07, 0, 2048), 0},
        {"no sectors", Mbr(0x80, 0x07, 2048, 0), 0},
        {"past the LUN's end", Mbr(0x80, 0x07, 2048, 2049), 0},
        {"zeros again", std::vector<std::uint8_t>(512, 0), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // lun points into this snapshot, which therefore has to outlive the lookup by lun->id
        // further down. The second snapshot is needed because the partition is expected to change
        // with the write.
        const platform::Topology before = Snapshot();
        const auto* lun = FindLun(before, "MBR1", 0);
        ASSERT_TRUE(lun);
        ASSERT_EQ(Out(lun->sgNode, Rw10(0x2A, 0, 1), c.sector0).Code(), 0);
        const platform::Topology t = Snapshot();
        const auto* v = FindVolume(t, lun->id);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->partition, c.partition);
        EXPECT_EQ(v->letter, 'G') << "the letter stays";
    }
}

}  // namespace
}  // namespace emutest
