// The command classes against a vardex-emulator playing the default bank's flash drives on
// the bare firmware core: what each command puts on the wire as the drive logged it, over a
// letter and over the drive's HID interface, what the drive refuses, and what the core keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/Settings.h"
#include "sdk/commands/CSCSICommander.h"
#include "sdk/crypto/CSCipher.h"
#include "tests/sdk/commands/CommandRig.h"
#include "tests/sdk/commands/EmulatorContext.h"

namespace cmdtest {
namespace {

constexpr const char* kFF03Drive = "VDX5104A00000001";  // CD-ROM I, disk J; HID header "TORM"
constexpr const char* kU32Drive = "VDX3111A00000001";   // CD-ROM G, disk H; HID header "PMAP"
// The result the rows expect when the drive itself refuses a command; a refusal on the host gives
// 1 or 0x7FFFFFFF and leaves the log empty.
constexpr std::uint32_t kCheckCondition = 0xFFFFFFFE;

// A logged command and how the drive answered it.
struct LogEntry {
    Sent sent;
    std::string cdbText;  // as logged: masked bytes show as **
    bool refused = false;
};

// The drive's log lines of commands: "SERIAL scsi lunL CDB DIR LENGTH TIMEOUT ..." and
// "SERIAL hid.write TAG CDB DIR LENGTH xN ..."; every other line is passed over.
std::vector<LogEntry> Commands(const std::vector<std::string>& log)
{
    std::vector<LogEntry> out;
    for (const std::string& line : log) {
        std::istringstream in(line);
        std::string serial, op, where, cdb, dir, length, timeout;
        in >> serial >> op >> where;
        if (op == "scsi") {
            in >> cdb >> dir >> length >> timeout;
        } else if (op == "hid.write" && (where == "TORM" || where == "PMAP")) {
            in >> cdb >> dir >> length;
            // A HID line has no time-out field, so a zero one is supplied to let both kinds of
            // line share the parsing below.
            timeout = "0s";
        } else {
            continue;
        }
        LogEntry l;
        l.cdbText = cdb;
        std::string hex = cdb;
        // Hex skips characters that are not digits, so a masked ** would vanish and shift the
        // bytes after it. As 00 it keeps its place.
        for (char& c : hex) c = c == '*' ? '0' : c;
        // No padding here, unlike Cdb: a logged block equals a typed one only if the log shows all
        // 12 bytes.
        l.sent.cdb = Hex(hex);
        l.sent.direction = dir == "in" ? Dir::kIn : dir == "out" ? Dir::kOut : Dir::kNone;
        l.sent.length = static_cast<std::uint32_t>(std::stoul(length));
        // stoul stops at the first non-digit, so "10s" gives 10.
        l.sent.timeoutSeconds = static_cast<std::uint32_t>(std::stoul(timeout));
        l.refused = line.find("refused") != std::string::npos;
        out.push_back(l);
    }
    return out;
}

// Starts the emulator for each test and compares its command log with typed rows. The log is the
// shared state: Logged takes the lines and clears them, so each comparison sees just the commands
// sent since the previous one.
class CommandsOnEmulator : public commandstest::EmulatorContextTest {
protected:
    void SetUp() override { StartOn(); }

    std::vector<LogEntry> Logged() { return Commands(emu_->CommandLog(true)); }

    // Knocks the drive into HID mode; a commander on its HID node in the header mode.
    CSCSICommander OverHid(const std::string& serial, std::uint8_t mode)
    {
        for (const auto& d : Snapshot().devices) {
            if (d.serial == serial) Devices().Topology().ModeSwitchKnock(d.id, {5, 5, 6, 6, 5, 5});
        }
        // The snapshot is taken again because the HID node is looked up as it stands after the
        // knock.
        std::string node;
        for (const auto& h : Snapshot().hids) {
            if (h.serial == serial) node = h.node;
        }
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_FALSE(node.empty()) << serial << " has no HID interface after the knock";
        CSCSICommander c(node.c_str(), static_cast<std::uint32_t>(node.size()));
        c.SetHidMode(mode);
        // Clears the log so that the first row starts from an empty one.
        emu_->CommandLog(true);
        return c;
    }

    struct Row {
        const char* name;
        std::function<std::uint32_t(const CSCSICommander&, std::uint8_t*)> call;
        std::vector<Sent> sent;
        std::uint32_t result = 0;
        bool refused = false;  // the drive refuses the (last) command
    };

    // Runs the rows in order on one commander and one drive, so state a row leaves in the drive is
    // there for the next. The buffer is fresh and zeroed for each row.
    void CheckRows(const CSCSICommander& c, const std::vector<Row>& rows)
    {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            std::vector<std::uint8_t> buffer(64 * 1024, 0);
            EXPECT_EQ(row.call(c, buffer.data()), row.result);
            const auto logged = Logged();
            std::vector<Sent> sent;
            for (const auto& l : logged) sent.push_back(l.sent);
            EXPECT_EQ(sent, row.sent);
            // A call turned down on the host logs nothing, so there is no last entry to ask. For a
            // call that sends several commands, only the last one's refusal is compared.
            if (!logged.empty()) {
                EXPECT_EQ(logged.back().refused, row.refused);
            }
        }
    }

    std::vector<std::uint8_t> Dump(const std::string& serial, const std::string& what)
    {
        const auto file = emu_->Folder() / ("dump-" + what);
        EXPECT_TRUE(emu_->Dump(serial, what, file)) << emu_->LastError();
        // Binary mode keeps the dumped bytes untranslated, which the offset checks in the tests
        // rely on.
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// Covers each command group over a letter. The groups order their numbers differently: the 28 and
// 2A blocks hold the sector big-endian in bytes 2 to 5, while FF 07 holds it little-endian from
// byte 4, so sector 0x40 is 40 00 00 00 there. WriteSectorsVendor sends one command per sector,
// which is why its two sectors from 0x30 expect blocks ending in 30 and 31. The 65536-sector read
// must be refused before any transfer, as the row's buffer is only 64 KiB.
TEST_F(CommandsOnEmulator, LetterCommandsReachTheDriveAsTyped)
{
    const CSCSICommander j('J', kNoHandle);
    const std::vector<Row> rows = {
        {"TestUnitReady", [](auto& c, auto* b) { return c.TestUnitReady(b); }, {{Cdb("00"), Dir::kNone, 0, 10}}},
        {"ReadCapacity", [](auto& c, auto* b) { return c.ReadCapacity(b); }, {{Cdb("25"), Dir::kIn, 8, 20}}},
        {"ReadSectors", [](auto& c, auto* b) { return c.ReadSectors(0x20, 2, b); },
         {{Cdb("28 00 00 00 00 20 50 00 02 48"), Dir::kIn, 1024, 10}}},
        {"WriteSectors x1", [](auto& c, auto* b) { return c.WriteSectors(0x20, 2, b, 0, 1); },
         {{Cdb("2A 00 00 00 00 20 50 00 02 48"), Dir::kOut, 1024, 10}}},
        {"WriteSectorsVendor", [](auto& c, auto* b) { return c.WriteSectorsVendor(0x30, 2, b, 1, 1); },
         {{Cdb("FF 05 01 01 30"), Dir::kOut, 512, 10}, {Cdb("FF 05 01 01 31"), Dir::kOut, 512, 10}}},
        {"ReadInfoPage INFO", [](auto& c, auto* b) { return c.ReadInfoPage("INFO", b); },
         {{Cdb("06 05 49 4E 46 4F"), Dir::kIn, 528, 10}}},
        {"ReadStatusWord", [](auto& c, auto*) {
             std::uint32_t w = 0;
             return c.ReadStatusWord(&w);
         },
         {{Cdb("FF 00 00 08 00 20 00 00 00 00 A2 00"), Dir::kIn, 20, 10}}},
        {"ReadMemory 12", [](auto& c, auto* b) { return c.ReadMemory(12, b, 512); },
         {{Cdb("FF 00 00 0C 00 00 02 00 00 02 A2"), Dir::kIn, 512, 10}}},
        {"ReadPartitionTable", [](auto& c, auto* b) { return c.ReadPartitionTable(b); },
         {{Cdb("FF 21 00 00 02 00 00"), Dir::kIn, 512, 10}}},
        {"GetPasswordStatus hidden", [](auto& c, auto* b) { return c.GetPasswordStatus(0xFF, b); },
         {{Cdb("FF A0 00 FF"), Dir::kIn, 16, 10}}},
        {"WriteCDROMBlocks", [](auto& c, auto* b) { return c.WriteCDROMBlocks(b, 4, 2); },
         {{Cdb("06 0B 00 00 00 04 00 00 02 56 57"), Dir::kOut, 1024, 10}}},
        {"SectorRangeCommand", [](auto& c, auto*) { return c.SectorRangeCommand(0x40, 8, 1, 0); },
         {{Cdb("FF 07 01 01 40 00 00 00 08 00 00 00"), Dir::kNone, 0, 50}}},
        // Rows the drive refuses: a command left to the family's model, the other group.
        {"SetPWSProtectHidden64", [](auto& c, auto* b) { return c.SetPWSProtectHidden64(1, b); },
         {{Cdb("FF 64 00 01 00"), Dir::kNone, 0, 10}}, kCheckCondition, true},
        {"F3 on an FF-group drive", [](auto& c, auto* b) { return c.ReadSessionStatus(0, b, 512); },
         {{Cdb("F3 00 80"), Dir::kIn, 512, 10}}, kCheckCondition, true},
        // Refused before anything is sent.
        {"ReadSectors 65536", [](auto& c, auto* b) { return c.ReadSectors(0, 0x10000, b); }, {}, 1},
        {"WriteBlocksHID on a letter", [](auto& c, auto* b) { return c.WriteBlocksHID(1, 0, 1, b); }, {}, 1},
        {"LockCDROM 513", [](auto& c, auto* b) { return c.LockCDROM(0, b, 513); }, {}, 1},
    };
    CheckRows(j, rows);

    // '1' is not a drive letter, so this commander has no target. The call must return 1, and the
    // log, emptied by the last row, must stay empty.
    const CSCSICommander none('1', kNoHandle);
    std::uint8_t page[528];
    EXPECT_EQ(none.ReadInfoPage(nullptr, page), 1u);
    EXPECT_TRUE(emu_->CommandLog().empty());
}

// A command whose count is 0 goes to the drive without a data phase, and the drive takes it.
TEST_F(CommandsOnEmulator, ZeroLengthTransfersAreSent)
{
    const CSCSICommander j('J', kNoHandle);
    // The start block 4 still travels and only the count byte is 0. The direction stays in or out,
    // so a zero length is not logged as a command without data.
    const std::vector<Row> rows = {
        {"ReadCDROMBlocks 0", [](auto& c, auto* b) { return c.ReadCDROMBlocks(b, 4, 0); },
         {{Cdb("06 0A 00 00 00 04 00 00 00 56 52"), Dir::kIn, 0, 10}}},
        {"WriteCDROMBlocks 0", [](auto& c, auto* b) { return c.WriteCDROMBlocks(b, 4, 0); },
         {{Cdb("06 0B 00 00 00 04 00 00 00 56 57"), Dir::kOut, 0, 10}}},
    };
    CheckRows(j, rows);
}

// Time-outs are 0 in these rows because none travels over HID. WriteBlocksHID and ReadBlocksHID
// move both sectors in one command of 1024 bytes, while ReadCDROMBlocks here sends one command per
// sector, for blocks 7 and 8. The last two rows use groups this header does not carry: they return
// 0x7FFFFFFF and send nothing.
TEST_F(CommandsOnEmulator, TormHeaderCarriesTheFFGroup)
{
    const CSCSICommander h = OverHid(kFF03Drive, 1);
    const std::vector<Row> rows = {
        {"ReadSectorsVendor", [](auto& c, auto* b) { return c.ReadSectorsVendor(0x10, 2, b, 1); },
         {{Cdb("FF 06 01 01 10"), Dir::kIn, 512, 0}, {Cdb("FF 06 01 01 11"), Dir::kIn, 512, 0}}},
        {"WriteBlocksHID stream", [](auto& c, auto* b) { return c.WriteBlocksHID(0xFF, 2, 2, b); },
         {{Cdb("FF 05 01 FF 02 00 00 00 02 00 00 00"), Dir::kOut, 1024, 0}}},
        {"ReadBlocksHID stream", [](auto& c, auto* b) { return c.ReadBlocksHID(0xFF, 2, 2, b); },
         {{Cdb("FF 06 01 FF 02 00 00 00 02 00 00 00"), Dir::kIn, 1024, 0}}},
        {"ReadCDROMBlocks per sector", [](auto& c, auto* b) { return c.ReadCDROMBlocks(b, 7, 2); },
         {{Cdb("FF 06 01 FF 07"), Dir::kIn, 512, 0}, {Cdb("FF 06 01 FF 08"), Dir::kIn, 512, 0}}},
        {"WriteInfoPage", [](auto& c, auto* b) { return c.WriteInfoPage(b); }, {{Cdb("FF 09 01"), Dir::kOut, 512, 0}}},
        {"RefreshPartition", [](auto& c, auto*) { return c.RefreshPartition(1, 1); },
         {{Cdb("FF 00 01 01 50"), Dir::kNone, 0, 0}}},
        {"06 group over HID", [](auto& c, auto* b) { return c.ReadBlock55(b, 0, 0, 0); }, {}, 0x7FFFFFFF},
        {"F3 group in TORM", [](auto& c, auto* b) { return c.ReadSecureStatus(b, 512); }, {}, 0x7FFFFFFF},
    };
    CheckRows(h, rows);
}

// The counterpart of the TORM test: here the F3 group passes and the FF group is turned down on
// the host. The same ReadInfoPage call that sends a 06 05 block for 528 bytes over a letter sends
// F3 00 82 for 512 bytes here.
TEST_F(CommandsOnEmulator, PmapHeaderCarriesTheF3Group)
{
    const CSCSICommander h = OverHid(kU32Drive, 2);
    const std::vector<Row> rows = {
        {"ReadInfoPage INFO", [](auto& c, auto* b) { return c.ReadInfoPage("INFO", b); },
         {{Cdb("F3 00 82 49 4E 46 4F"), Dir::kIn, 512, 0}}},
        {"ReadSessionStatus", [](auto& c, auto* b) { return c.ReadSessionStatus(3, b, 512); },
         {{Cdb("F3 03 80"), Dir::kIn, 512, 0}}},
        {"FF group in PMAP", [](auto& c, auto* b) { return c.ReadMemory(8, b, 512); }, {}, 0x7FFFFFFF},
    };
    CheckRows(h, rows);
}

// Shrinks the disk by 2048 sectors through the partition table and checks that the reported
// capacity follows. Two tables that must be rejected are tried first, one stopped on the host and
// one by the drive, and the final comparison shows that neither left a trace.
TEST_F(CommandsOnEmulator, ResizedDiskFollowsTheTableAfterRefresh)
{
    const CSCSICommander j('J', kNoHandle);
    CSCSICommander_FF03::PartitionTable table{};
    ASSERT_EQ(j.ReadPartitionTable(table.data()), 0u);
    ASSERT_EQ(table[0], 2) << "CD-ROM and disk";
    // Byte 0 holds the number of entries, and entries are 8 bytes apart. An entry's number is at 2
    // + 8 * entry and its little-endian size at 5 + 8 * entry, so the disk, entry 1, has its
    // number in byte 10 and its size in bytes 13 to 16.
    const auto sizeOf = [&table](int entry) {
        const std::uint8_t* p = table.data() + 5 + 8 * entry;
        return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
    };
    const std::uint32_t disk = sizeOf(1);
    // Keeps the subtraction of 2048 below from wrapping or reaching zero.
    ASSERT_GT(disk, 2048u);

    // A table whose entries are not numbered 0, 1 never leaves the host.
    auto misnumbered = table;
    misnumbered[2 + 8] = 0;
    // Drops the earlier read from the log, so that an empty log proves the bad table was not sent.
    emu_->CommandLog(true);
    EXPECT_EQ(j.WritePartitionTable(misnumbered), 1u);
    EXPECT_TRUE(emu_->CommandLog().empty());
    // One larger than the flash holds is the drive's to refuse.
    auto tooLarge = table;
    // Writes FF FF FF 7F, a size of 0x7FFFFFFF. The entry numbers stay valid, so the table passes
    // the host's check and reaches the drive.
    tooLarge[5 + 8] = 0xFF;
    tooLarge[6 + 8] = 0xFF;
    tooLarge[7 + 8] = 0xFF;
    tooLarge[8 + 8] = 0x7F;
    EXPECT_EQ(j.WritePartitionTable(tooLarge), kCheckCondition);

    auto smaller = table;
    const std::uint32_t newSize = disk - 2048;
    // Stores the size low byte first, the order sizeOf reads: 0x00012345 becomes 45 23 01 00.
    for (int i = 0; i < 4; ++i) smaller[5 + 8 + i] = static_cast<std::uint8_t>(newSize >> (8 * i));
    ASSERT_EQ(j.WritePartitionTable(smaller), 0u);
    // Sent before the capacity is read, since the test expects the new size after the table has
    // been written and refreshed.
    ASSERT_EQ(j.RefreshPartition(1, 0), 0u);

    std::uint8_t capacity[8];
    ASSERT_EQ(CSCSICommander('J', kNoHandle).ReadCapacity(capacity), 0u);
    // READ CAPACITY answers big-endian, unlike the table, and gives the last block's address, so
    // the size is one more.
    const std::uint32_t lastLba = (std::uint32_t{capacity[0]} << 24) | (capacity[1] << 16) | (capacity[2] << 8) | capacity[3];
    EXPECT_EQ(lastLba + 1, newSize);
    CSCSICommander_FF03::PartitionTable after{};
    ASSERT_EQ(j.ReadPartitionTable(after.data()), 0u);
    EXPECT_EQ(after, smaller);
}

// The same busy state shows up in two ways: the vendor table read returns 31, while TestUnitReady
// returns kCheckCondition and fills in sense data.
TEST_F(CommandsOnEmulator, BusyDriveAnswers31AndNotReady)
{
    // The default of -1 makes a reply without a code fail the assertion instead of passing for 0.
    ASSERT_EQ(emu_->Control({{"op", "busy"}, {"serial", kFF03Drive}, {"commands", 1}}).value("code", -1), 0);
    const CSCSICommander j('J', kNoHandle);
    std::uint8_t table[65];
    EXPECT_EQ(j.ReadPartitionTable(table), 31u);
    EXPECT_EQ(j.ReadPartitionTable(table), 0u) << "one command of the window";

    // The second window is needed because the first covered one command and is used up.
    ASSERT_EQ(emu_->Control({{"op", "busy"}, {"serial", kFF03Drive}, {"commands", 1}}).value("code", -1), 0);
    std::array<std::uint8_t, 18> sense{};
    EXPECT_EQ(j.TestUnitReady(sense.data()), kCheckCondition);
    // The sense key is the low four bits of byte 2, so the upper bits are masked off.
    EXPECT_EQ(sense[2] & 0x0F, 0x02) << "NOT READY";
}

// The sub value is compared with byte 1 of the command block: 0x21 for the partition table read,
// whose block starts FF 21. A refused command leaves a non-zero status and a later successful one
// replaces it with 0, so the status must be fetched before another command is sent.
TEST_F(CommandsOnEmulator, LastCommandRecordNamesTheRefusedCommand)
{
    const CSCSICommander j('J', kNoHandle);
    const std::uint8_t password[7] = {'s', 'e', 'c', 'r', 'e', 't', '7'};
    EXPECT_EQ(j.SetPWSProtectHidden65(3, password), kCheckCondition);
    std::uint16_t status = 0, sub = 0;
    ASSERT_EQ(j.GetLastCommandStatus(&status, &sub), 0u);
    EXPECT_EQ(sub, 0x65);
    EXPECT_NE(status, 0);

    std::uint8_t table[65];
    ASSERT_EQ(j.ReadPartitionTable(table), 0u);
    ASSERT_EQ(j.GetLastCommandStatus(&status, &sub), 0u);
    EXPECT_EQ(sub, 0x21);
    EXPECT_EQ(status, 0);

    // The hidden-area password never shows in the log.
    j.SetPWSProtectHidden65(3, password);
    // The text is the hex of the password's first six characters. It has digits only, so the
    // letter case used in the log cannot hide a match.
    for (const std::string& line : emu_->CommandLog()) EXPECT_EQ(line.find("736563726574"), std::string::npos) << line;
}

// Writes through both routes, blocks 2 and 3 over the letter and block 6 over HID, then looks for
// them in one dump. The two fill patterns differ from their first byte, 1 against 2, so data from
// the wrong write would show.
TEST_F(CommandsOnEmulator, HiddenStoreHoldsWhatTheAreaWritesPut)
{
    std::vector<std::uint8_t> first(1024), second(512);
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<std::uint8_t>(i * 3 + 2);
    const CSCSICommander j('J', kNoHandle);
    ASSERT_EQ(j.WriteCDROMBlocks(first.data(), 2, 2), 0u);
    const CSCSICommander h = OverHid(kFF03Drive, 1);
    ASSERT_EQ(h.WriteCDROMBlocks(second.data(), 6, 1), 0u);

    const auto hidden = Dump(kFF03Drive, "hidden");
    ASSERT_GE(hidden.size(), 7u * 512);
    // Block numbers times 512 give the offsets: block 2 starts at 1024 and block 6 at 3072. The
    // size check above covers blocks 0 to 6.
    EXPECT_EQ(std::vector<std::uint8_t>(hidden.begin() + 1024, hidden.begin() + 2048), first);
    EXPECT_EQ(std::vector<std::uint8_t>(hidden.begin() + 3072, hidden.begin() + 3584), second);

    std::vector<std::uint8_t> back(1536);
    ASSERT_EQ(h.ReadBlocksHID(0xFF, 2, 3, back.data()), 0u);
    // Blocks 2 to 4 were read, but this test wrote nothing to block 4, so only the first two are
    // compared.
    EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.begin() + 1024), first);
}

TEST_F(CommandsOnEmulator, ScrambledBlockRoundTripsBetweenTheScramblerAndTheDrive)
{
    std::string error;
    // The drive must be running with the same constants as this file, or its block would not
    // decode here.
    const auto settings = platform::Settings::Load(emutest::TestDataDir() / "tolvane.conf", &error);
    ASSERT_TRUE(settings) << error;
    const auto constants = LoadScramblerConstants(*settings, &error);
    ASSERT_TRUE(constants) << error;
    const CSCipher cipher(*constants);

    std::array<std::uint8_t, 512> block{};
    for (int i = 0; i < CSCipher::kDataSize; ++i) block[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    // Copied before encoding, because EncodeWithSeed works in place and the final comparison needs
    // the original bytes.
    const auto plain = block;
    // A fixed seed keeps the block the same from run to run.
    cipher.EncodeWithSeed(block.data(), 0x3C);
    const CSCSICommander j('J', kNoHandle);
    ASSERT_EQ(j.WriteScrambledSector(block.data(), 512), 0u);

    std::array<std::uint8_t, 512> back{};
    ASSERT_EQ(j.ReadScrambledSector(back.data()), 0u);
    ASSERT_EQ(cipher.Decode(back.data()), 1) << "the drive's block decodes with the host's scrambler";
    // Only the first kDataSize bytes were filled with the pattern, so the comparison stops there.
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + CSCipher::kDataSize, plain.begin()));
}

// A session record as the handshake leaves it, and the same slot set in the drive, whose
// protected commands the bare flash core answers.
class SecureCommandsOnEmulator : public CommandsOnEmulator {
protected:
    void SetUp() override
    {
        // The emulator has to be running before the Control call below can reach it.
        CommandsOnEmulator::SetUp();
        session_[29] = 1;  // slot
        session_[30] = 0;  // user
        session_[31] = 2;  // domain
        // Bytes 32 to 47 are the chain, 64 to 95 the AES key and 96 to 127 the MAC key. The
        // Control call passes these same ranges to the drive; if either side changes alone, the
        // two no longer share a session.
        for (int i = 0; i < 16; ++i) session_[32 + i] = static_cast<std::uint8_t>(0x10 + i);
        for (int i = 0; i < 32; ++i) session_[64 + i] = static_cast<std::uint8_t>(0xA0 + i);
        for (int i = 0; i < 32; ++i) session_[96 + i] = static_cast<std::uint8_t>(0x40 + i);
        const auto hex = [this](int from, int n) { return ToHex(Bytes(session_.begin() + from, session_.begin() + from + n)); };
        // ToHex puts spaces between bytes, and the request sends the keys as unbroken hex.
        const auto plain = [](std::string s) {
            s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
            return s;
        };
        const auto reply = emu_->Control({{"op", "session"},
                                          {"serial", kU32Drive},
                                          {"slot", 1},
                                          {"aesKey", plain(hex(64, 32))},
                                          {"macKey", plain(hex(96, 32))},
                                          {"user", 0},
                                          {"domain", 2},
                                          {"area", 255},
                                          {"chain", plain(hex(32, 16))}});
        ASSERT_EQ(reply.value("code", -1), 0) << reply.dump();
        emu_->CommandLog(true);
    }

    std::array<std::uint8_t, 128> session_{};
};

// The calls share session_ and follow each other in order, since each continues the session where
// the previous one left it. Resetting the record between calls would put the host out of step with
// the drive.
TEST_F(SecureCommandsOnEmulator, HiddenAreaPagesRoundTripThroughTheSession)
{
    const CSCSICommander h('H', kNoHandle);
    std::vector<std::uint8_t> pages(3 * 512), back(3 * 512);
    for (std::size_t i = 0; i < pages.size(); ++i) pages[i] = static_cast<std::uint8_t>(i * 13 + 5);

    ASSERT_EQ(h.WriteHiddenArea(session_.data(), 4, 3, pages.data(), 1536, 3), 0u);
    ASSERT_EQ(h.ReadHiddenArea(session_.data(), 4, 3, back.data(), 1536, 3), 0u);
    EXPECT_EQ(back, pages);
    const auto logged = Logged();
    ASSERT_FALSE(logged.empty());
    // Byte 1 is the slot, bytes 4 to 7 hold the start 4 and bytes 8 to 11 the count 3, both
    // big-endian. The transfer is 2048 bytes for 1536 of data, one extra 512-byte block.
    EXPECT_EQ(logged[0].sent, (Sent{Cdb("F3 01 11 00 00 00 00 04 00 00 00 03"), Dir::kOut, 2048, 10}));

    // A second write chains on from the first; then the range is cleared.
    ASSERT_EQ(h.WriteHiddenArea(session_.data(), 7, 1, pages.data(), 512, 1), 0u);
    ASSERT_EQ(h.ClearHiddenArea(session_.data(), 4, 4, 2), 0u);
    // The read covers pages 4 to 6 only; page 7, from the second write, is checked in the dump,
    // where the four cleared pages span bytes 2048 to 4095.
    ASSERT_EQ(h.ReadHiddenArea(session_.data(), 4, 3, back.data(), 1536, 3), 0u);
    EXPECT_EQ(back, std::vector<std::uint8_t>(1536, 0));
    const auto hidden = Dump(kU32Drive, "hidden");
    ASSERT_GE(hidden.size(), 8u * 512);
    EXPECT_EQ(std::vector<std::uint8_t>(hidden.begin() + 2048, hidden.begin() + 4096), std::vector<std::uint8_t>(2048, 0));
}

TEST_F(SecureCommandsOnEmulator, OperationsLeftToTheFamilyAreRefusedThroughTheSession)
{
    const CSCSICommander h('H', kNoHandle);
    const std::uint8_t password[8] = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'};
    // This result differs from kCheckCondition, so the reason for the refusal has to come from the
    // session status.
    EXPECT_EQ(h.Login(session_.data(), password, 8, 0, 0, 1, 1, 1), 0xFFFFFFFFu);
    std::uint8_t status[512];
    // Reads slot 1, the slot set in byte 29 of the session record.
    ASSERT_EQ(h.ReadSessionStatus(1, status, 512), 0u);
    EXPECT_EQ(status[1], 0x14) << "the refused operation";
    EXPECT_EQ(status[0], 3) << "refused: left to the family";
}

}  // namespace
}  // namespace cmdtest
