// Domain sector writes in whole access units and the domain table, through a secure
// session that the emulator's control line opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "sdk/services/CUDVDevice.h"
#include "tests/sdk/commands/EmulatorContext.h"
#include "tests/sdk/services/FlashBank.h"
#include "tests/sdk/services/ServicesTestSupport.h"

namespace {

using nlohmann::json;

constexpr const char* kDrive = "VDXDOMN300000001";
constexpr std::uint32_t kLunSectors = 256;

// Byte i is (i * 31 + salt) modulo 256, so salt 3 gives 3, 34, 65 and so on. As 31 is odd, 256
// bytes in a row are all different, and two salts below 256 differ at every position.
Bytes Fill(std::size_t n, unsigned salt)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + salt);
    return b;
}

// SetUp leaves a drive whose disk, letter H, has 256 sectors and a session already open. record_
// is the host's half of that session, and the tests pass it to the device calls.
class DomainSectorsTest : public commandstest::EmulatorContextTest {
protected:
    void SetUp() override
    {
        json drive = servicestest::FlashDrive(kDrive, "0x3111", "u32", {{"cdrom", "G"}, {"disk", "H", kLunSectors}},
                                              servicestest::kU32Signature);
        // The drive serves this table as its own; DomainTableFieldsInHostOrder reads it back and
        // expects the same numbers.
        drive["model"]["domainInfo"] = ToHex(DomainTable());
        StartOn(servicestest::Bank({drive}));
        // Offsets in the 128-byte record: three ids at 29 to 31, the chain at 32 to 47, the AES
        // key at 64 to 95 and the MAC key at 96 to 127. The rest stays zero.
        record_.assign(128, 0);
        record_[29] = 1, record_[30] = 1, record_[31] = 2;
        const Bytes chain = Fill(16, 3), aes = Fill(32, 1), mac = Fill(32, 2);
        std::copy(chain.begin(), chain.end(), record_.begin() + 32);
        std::copy(aes.begin(), aes.end(), record_.begin() + 64);
        std::copy(mac.begin(), mac.end(), record_.begin() + 96);
        // Built from the same buffers as record_, so host and drive start with equal keys and an
        // equal chain. A change to one side has to be made on the other too.
        const json session = {{"op", "session"}, {"serial", kDrive}, {"slot", 1},  {"user", 1},
                              {"domain", 2},     {"area", 1},        {"aesKey", ToHex(aes)},
                              {"macKey", ToHex(mac)}, {"chain", ToHex(chain)}};
        // The default of -1 makes a reply without a code count as a failure.
        ASSERT_EQ(emu_->Control(session).value("code", -1), 0);
        // Drops what was logged during the setup, so that the first Units() of a test sees that
        // test's commands alone.
        emu_->CommandLog(true);
    }

    static Bytes DomainTable()
    {
        Bytes t(446, 0);
        // Stores a word with its high byte first: the shifts are 24, 16, 8 and 0, so 0x12345 at 16
        // becomes 00 01 23 45.
        const auto put = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) t[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
        };
        put(4, 0x100), put(8, 8), put(16, 0x12345), put(32, 2), put(36, 5), put(40, 10);
        t[12] = 1, t[13] = 2, t[24] = 2, t[26] = 0x02, t[31] = 1;
        return t;
    }

    // Takes the disk's content from the emulator itself, not through the class under test, so a
    // faulty read there can't hide a faulty write.
    Bytes Lun()
    {
        const auto file = emu_->Folder() / "lun1.dump";
        EXPECT_TRUE(emu_->Dump(kDrive, "lun1", file));
        return servicestest::ReadFile(file);
    }

    // The protected reads and writes sent: "R<first>" and "W<first>" in order.
    std::vector<std::string> Units()
    {
        std::vector<std::string> units;
        // Reading with true also empties the log, so each call returns what was sent since the
        // call before it.
        for (const std::string& line : emu_->CommandLog(true)) {
            for (const char* op : {"f30112", "f30111"}) {
                const auto at = line.find(std::string(" ") + op);
                if (at == std::string::npos) continue;
                // The match begins at the space: six digits of op follow, then one byte that is
                // skipped, so the sector's eight hex digits start at at + 9. "00000064" becomes
                // "100".
                const std::string first = line.substr(at + 9, 8);
                const std::string sector = std::to_string(std::stoul(first, nullptr, 16));
                units.push_back(std::string(op[5] == '2' ? "R" : "W").append(sector));
            }
        }
        return units;
    }

    Bytes record_;
    servicestest::ScopedConf conf_;
};

// A unit that the range covers only in part must be read before it is written, and a whole one
// must not be. The rows share one LUN, so expected gathers the writes of all rows so far.
TEST_F(DomainSectorsTest, PartialUnitsAreReadMergedAndWrittenBack)
{
    struct Row {
        std::uint32_t first, count;
        std::uint16_t unit;
        std::vector<std::string> units;
    };
    // In the third row sectors 6 to 17 touch three units of 8: the first and last are partly
    // covered and are read first, while 8 to 15 is written outright. With units of one sector
    // nothing is ever partial.
    const Row rows[] = {
        {5, 2, 8, {"R0", "W0"}},
        {8, 16, 8, {"W8", "W16"}},
        {6, 12, 8, {"R0", "W0", "W8", "R16", "W16"}},
        {64, 64, 64, {"W64"}},
        {100, 3, 1, {"W100", "W101", "W102"}},
    };
    Bytes expected = Lun();
    for (const Row& r : rows) {
        // Salting with the first sector gives overlapping rows different bytes, so a later row's
        // write shows over an earlier one's.
        const Bytes data = Fill(512 * r.count, r.first);
        CUDVDevice device('H', kNoHandle);
        ASSERT_EQ(device.WriteDomainSectors(record_.data(), r.first, r.count, data.data(), 0, r.unit), 0u)
            << r.first << "+" << r.count << "/" << r.unit;
        EXPECT_EQ(Units(), r.units) << r.first << "+" << r.count << "/" << r.unit;
        std::copy(data.begin(), data.end(), expected.begin() + 512 * r.first);
        // Comparing the whole LUN also catches a merge that damages the neighbours sharing a unit
        // with the range.
        EXPECT_EQ(Lun(), expected) << r.first << "+" << r.count << "/" << r.unit;
    }
}

TEST_F(DomainSectorsTest, RefusedArgumentsAndAFailingUnit)
{
    const Bytes data = Fill(512 * 80, 9);
    CUDVDevice device('H', kNoHandle);
    // Zero sectors succeed even with null pointers and a unit of 0, so the count is looked at
    // before the other arguments.
    EXPECT_EQ(device.WriteDomainSectors(nullptr, 0, 0, nullptr, 0, 0), 0u) << "count 0";
    EXPECT_EQ(device.WriteDomainSectors(nullptr, 0, 1, data.data(), 0, 8), 1u);
    EXPECT_EQ(device.WriteDomainSectors(record_.data(), 0, 1, nullptr, 0, 8), 1u);
    EXPECT_EQ(device.WriteDomainSectors(record_.data(), 0, 8, data.data(), 0, 0), 1u);
    // 65 sectors are 33280 bytes, one sector more than the 32768 that 64 sectors fill.
    EXPECT_EQ(device.WriteDomainSectors(record_.data(), 0, 65, data.data(), 0, 65), 1u) << "the 32 KiB buffer";
    EXPECT_EQ(device.WriteDomainSectors(record_.data(), 0xFFFFFFF8u, 16, data.data(), 0, 8), 1u)
        << "past 2^32 sectors: its second unit would be sector 0";
    EXPECT_EQ(device.WriteDomainSectors(record_.data(), 0xFFFFFFFCu, 5, data.data(), 0, 8), 1u)
        << "one sector past 2^32, in a unit begun below it";
    EXPECT_TRUE(Units().empty());
    // Ending at 2^32 exactly: the range is taken, and the drive refuses its last unit, which
    // lies past the LUN.
    EXPECT_EQ(device.WriteDomainSectors(record_.data(), 0xFFFFFFF8u, 8, data.data(), 0, 8), 1u);
    // 4294967288 is 0xFFFFFFF8. The range fills this unit, so there is no read, and the refused
    // write still shows in the log.
    EXPECT_EQ(Units(), std::vector<std::string>{"W4294967288"});
    // Four sectors from 0xFFFFFFFC are the upper half of the unit at 0xFFFFFFF8. Its read is
    // refused, so no write may follow.
    EXPECT_EQ(device.WriteDomainSectors(record_.data(), 0xFFFFFFFCu, 4, data.data(), 0, 8), 1u);
    EXPECT_EQ(Units(), std::vector<std::string>{"R4294967288"}) << "the tail unit is read first";

    const Bytes before = Lun();
    // Units of 16 from sector 224: the third lies past the LUN's 256 sectors.
    EXPECT_EQ(device.WriteDomainSectors(record_.data(), kLunSectors - 32, 48, data.data(), 0, 16), 1u);
    const Bytes after = Lun();
    // Units start at 224, 240 and 256; this compares the first of them, sectors 224 to 239.
    EXPECT_EQ(Bytes(after.begin() + 512 * (kLunSectors - 32), after.begin() + 512 * (kLunSectors - 16)),
              Bytes(data.begin(), data.begin() + 512 * 16))
        << "the units before the failing one stay written";
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 512 * (kLunSectors - 32)),
              Bytes(before.begin(), before.begin() + 512 * (kLunSectors - 32)));
}

TEST_F(DomainSectorsTest, DomainTableFieldsInHostOrder)
{
    CUDVDevice device('H', kNoHandle);
    // The filler differs from the expected values, so a field that the call leaves unwritten fails
    // its check.
    Bytes table(446, 0xEE);
    ASSERT_EQ(device.ReadDomainTable(record_.data(), table.data()), 0u);
    // Copies four bytes as the host orders them. The drive keeps these words high byte first, so
    // on a little-endian host the numbers match only if ReadDomainTable has swapped them.
    const auto field = [&](std::size_t at) {
        std::uint32_t v = 0;
        std::memcpy(&v, table.data() + at, 4);
        return v;
    };
    EXPECT_EQ(field(4), 0x100u);
    EXPECT_EQ(field(8), 8u);
    EXPECT_EQ(field(16), 0x12345u);
    EXPECT_EQ(field(32), 2u);
    EXPECT_EQ(field(36), 5u);
    EXPECT_EQ(field(40), 10u);
    // Single bytes keep their value and place; only the words are swapped.
    EXPECT_EQ(table[12], 1);
    EXPECT_EQ(table[24], 2);
    DOV32DomainTable byValue{};
    // The two helpers work on the table as ReadDomainTable converted it, not on the drive's raw
    // bytes.
    std::memcpy(byValue.bytes, table.data(), 446);
    EXPECT_TRUE(CUDVDevice_U32::DomainTableFlag(byValue));
    EXPECT_EQ(CUDVDevice_U32::CheckDomainTableIds(byValue, 2, 1, 2), 0u);
}

}  // namespace
