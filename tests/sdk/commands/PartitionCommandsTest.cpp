// Area sectors, the partition table and the CD-ROM area of the FF group.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/sdk/commands/CommandFixture.h"

namespace cmdtest {
namespace {

// Checks the commands sent for CD-ROM sectors, the partition table and partition settings,
// together with the data they carry and the answers they return. Table tests compare each call
// with its expected commands on a letter target and on a HID target, and a third table lists
// arguments that must be refused with nothing sent. The remaining tests look at what the rows
// leave out: the payload bytes, the output buffers after success and failure, and the scrambled
// form of the table. Tables for the partition calls come from one helper, which numbers entries as
// the caller asks, rightly or wrongly.
class PartitionCommands : public CommandFixture {};

// A table with one entry per index given (entry i carries indexes[i]): a CD-ROM entry, then disks.
CSCSICommander_FF03::PartitionTable Table(std::initializer_list<std::uint8_t> indexes)
{
    // Zero-filled, so bytes that the loop does not set have a known value. The table is 65 bytes,
    // a count and eight 8-byte entries, so callers must pass at most eight indexes.
    CSCSICommander_FF03::PartitionTable t{};
    t[0] = static_cast<std::uint8_t>(indexes.size());
    std::size_t i = 0;
    for (const std::uint8_t index : indexes) {
        // Entry i starts at byte 1 + 8 * i. For Table({0, 1}) the first entry has 3 at byte 1 and
        // index 0 at byte 2, and the second has 2 at byte 9 and index 1 at byte 10.
        t[1 + 8 * i] = i == 0 ? 3 : 2;
        t[2 + 8 * i] = index;
        t[5 + 8 * i] = 0x40;
        ++i;
    }
    return t;
}

// Byte order differs between the commands. The 06 0A and 06 0B blocks and FF 42 send numbers high
// byte first, so 0x01020304 stays 01 02 03 04, while FF 20 sends 0x00102030 low byte first as 30
// 20 10 00.
TEST_F(PartitionCommands, LetterTargetSendsTheTypedBlocks)
{
    // Data lengths follow from the block counts: three sectors of 512 make 1536 bytes, and two
    // image blocks of 2048 make 4096. LockCDROM sends 128 bytes whether it is given 128 or 512.
    const Row rows[] = {
        {"ReadCDROMBlocks", [](auto& c, auto* b) { return c.ReadCDROMBlocks(b, 0x01020304, 3); },
         {{Cdb("06 0A 01 02 03 04 00 00 03 56 52"), Dir::kIn, 1536, 10}}},
        {"WriteCDROMBlocks", [](auto& c, auto* b) { return c.WriteCDROMBlocks(b, 0x10, 0x0102); },
         {{Cdb("06 0B 00 00 00 10 00 01 02 56 57"), Dir::kOut, 0x0102 * 512, 10}}},
        {"WriteInfoPage1024", [](auto& c, auto* b) { return c.WriteInfoPage1024(b); },
         {{Cdb("06 06 02"), Dir::kOut, 1024, 10}}},
        {"QueryPartitionSize", [](auto& c, auto*) {
             std::uint32_t out;
             return c.QueryPartitionSize(3, 0x00102030, 1, &out);
         },
         {{Cdb("FF 20 00 03 30 20 10 00 01"), Dir::kIn, 4, 10}}},
        {"ReadPartitionTable", [](auto& c, auto* b) { return c.ReadPartitionTable(b); },
         {{Cdb("FF 21 00 00 02 00 00"), Dir::kIn, 512, 10}}},
        {"WritePartitionTable", [](auto& c, auto*) { return c.WritePartitionTable(Table({0, 1})); },
         {{Cdb("FF 22 00"), Dir::kOut, 65, 10}}},
        {"WritePartitionTable empty", [](auto& c, auto*) {
             // With a count of 0 the 7 placed in the first entry's index byte must be ignored, and
             // the full 65 bytes still travel.
             auto t = Table({});
             t[2] = 7;  // entries past the count are not checked
             return c.WritePartitionTable(t);
         },
         {{Cdb("FF 22 00"), Dir::kOut, 65, 10}}},
        {"WritePartitionData23", [](auto& c, auto*) { return c.WritePartitionData23({1, 2, 3, 4, 5, 6, 7, 8}); },
         {{Cdb("FF 23 00"), Dir::kOut, 8, 10}}},
        {"WritePartitionData24", [](auto& c, auto* b) { return c.WritePartitionData24(b, 5); },
         {{Cdb("FF 24 00 05 00 00 00"), Dir::kOut, 5, 10}}},
        {"WritePartitionData25", [](auto& c, auto*) { return c.WritePartitionData25(1, 2, 0x0304); },
         {{Cdb("FF 25 00"), Dir::kOut, 4, 10}}},
        {"SetPartitionAttributes 0", [](auto& c, auto*) { return c.SetPartitionAttributes(1, 0x0201, 0); },
         {{Cdb("FF 26 00 00 00"), Dir::kOut, 3, 10}}},
        {"SetPartitionAttributes 1", [](auto& c, auto*) { return c.SetPartitionAttributes(1, 0x0201, 1); },
         {{Cdb("FF 26 00 00 53"), Dir::kOut, 3, 10}}},
        {"SetPartitionParam", [](auto& c, auto*) { return c.SetPartitionParam(4, 5); },
         {{Cdb("FF 26 00 00 50"), Dir::kOut, 3, 10}}},
        {"LockCDROM", [](auto& c, auto* b) { return c.LockCDROM(2, b, 128); }, {{Cdb("FF 40 00 02"), Dir::kOut, 128, 10}}},
        {"LockCDROM 512", [](auto& c, auto* b) { return c.LockCDROM(2, b, 512); },
         {{Cdb("FF 40 00 02"), Dir::kOut, 128, 10}}},
        {"UnlockCDROM", [](auto& c, auto*) { return c.UnlockCDROM(2); }, {{Cdb("FF 41 00 02"), Dir::kNone, 0, 10}}},
        {"WriteCDROMImageBlocks", [](auto& c, auto* b) { return c.WriteCDROMImageBlocks(3, 0x10, 2, b); },
         {{Cdb("FF 42 00 03 00 00 00 10 00 00 00 02"), Dir::kOut, 4096, 20}}},
    };
    CheckRows([this] { return AtLetter(); }, rows);
}

// One call for several sectors turns into one 512-byte command per sector, with the sector number
// rising by one each time.
TEST_F(PartitionCommands, HidTargetTakesThePerSectorForms)
{
    // Writing two sectors from 0x1FFFF makes the step carry across bytes: FF FF 01 00 is followed
    // by 00 00 02 00, so an increment of the low byte alone would be caught. WriteInfoPage1024 is
    // expected to return 2 here, not the 1 used for bad arguments, and to send nothing.
    const Row rows[] = {
        {"ReadCDROMBlocks", [](auto& c, auto* b) { return c.ReadCDROMBlocks(b, 0x10, 3); },
         {{Cdb("FF 06 01 FF 10"), Dir::kIn, 512, 0},
          {Cdb("FF 06 01 FF 11"), Dir::kIn, 512, 0},
          {Cdb("FF 06 01 FF 12"), Dir::kIn, 512, 0}}},
        {"WriteCDROMBlocks", [](auto& c, auto* b) { return c.WriteCDROMBlocks(b, 0x1FFFF, 2); },
         {{Cdb("FF 05 01 FF FF FF 01 00"), Dir::kOut, 512, 0}, {Cdb("FF 05 01 FF 00 00 02 00"), Dir::kOut, 512, 0}}},
        {"WriteCDROMImageBlocks", [](auto& c, auto* b) { return c.WriteCDROMImageBlocks(3, 0x10, 2, b); },
         {{Cdb("FF 05 01 03 10"), Dir::kOut, 512, 0}, {Cdb("FF 05 01 03 11"), Dir::kOut, 512, 0}}},
        {"WriteInfoPage1024", [](auto& c, auto* b) { return c.WriteInfoPage1024(b); }, {}, 2},
        {"ReadPartitionTable", [](auto& c, auto* b) { return c.ReadPartitionTable(b); },
         {{Cdb("FF 21 00 00 02 00 00"), Dir::kIn, 512, 0}}},
    };
    CheckRows([this] { return AtHid(kTorm); }, rows);
}

// Each row has a bad argument that must be caught before any command goes out. Several sit just
// outside a limit, such as 127 and 513 for LockCDROM, which takes 128 to 512.
TEST_F(PartitionCommands, RefusedArgumentsSendNothing)
{
    // The image row uses 0x200000 blocks because, at 2048 bytes each, they come to 0x100000000,
    // which wraps to 0 in 32 bits. Without a check the command would announce a huge count with no
    // data.
    const Row rows[] = {
        {"ReadCDROMBlocks null", [](auto& c, auto*) { return c.ReadCDROMBlocks(nullptr, 0, 1); }, {}, 1},
        // The 16-bit count field cannot say more; the data length would not match it.
        {"ReadCDROMBlocks 65536", [](auto& c, auto* b) { return c.ReadCDROMBlocks(b, 0, 0x10000); }, {}, 1},
        {"WriteCDROMBlocks 65536", [](auto& c, auto* b) { return c.WriteCDROMBlocks(b, 0, 0x10000); }, {}, 1},
        {"WriteCDROMImageBlocks wraps", [](auto& c, auto* b) { return c.WriteCDROMImageBlocks(0, 0, 0x200000, b); }, {},
         1},
        {"QueryPartitionSize type 1", [](auto& c, auto*) {
             // Preset to 5 so that clearing is visible; the 99 below makes the row fail if the
             // refused call leaves it alone.
             std::uint32_t out = 5;
             const auto r = c.QueryPartitionSize(1, 0, 1, &out);
             return out == 0 ? r : 99;
         },
         {}, 1},
        {"QueryPartitionSize mode 3", [](auto& c, auto*) {
             // Type 2 is accepted elsewhere in these tests, so the refusal here comes from mode 3.
             std::uint32_t out = 5;
             const auto r = c.QueryPartitionSize(2, 0, 3, &out);
             return out == 0 ? r : 99;
         },
         {}, 1},
        {"QueryPartitionSize null", [](auto& c, auto*) { return c.QueryPartitionSize(2, 0, 1, nullptr); }, {}, 1},
        {"ReadPartitionTable null", [](auto& c, auto*) { return c.ReadPartitionTable(nullptr); }, {}, 1},
        {"WritePartitionTable misnumbered", [](auto& c, auto*) { return c.WritePartitionTable(Table({0, 0})); }, {}, 1},
        {"WritePartitionTable count 9", [](auto& c, auto*) {
             // All eight entries are numbered correctly, which leaves the count of 9 as the only
             // thing wrong: the table has no room for a ninth entry.
             auto t = Table({0, 1, 2, 3, 4, 5, 6, 7});
             t[0] = 9;
             return c.WritePartitionTable(t);
         },
         {}, 1},
        {"WritePartitionData24 9", [](auto& c, auto* b) { return c.WritePartitionData24(b, 9); }, {}, 1},
        {"LockCDROM 127", [](auto& c, auto* b) { return c.LockCDROM(0, b, 127); }, {}, 1},
        {"LockCDROM 513", [](auto& c, auto* b) { return c.LockCDROM(0, b, 513); }, {}, 1},
        {"LockCDROM null", [](auto& c, auto*) { return c.LockCDROM(0, nullptr, 128); }, {}, 1},
        {"WriteInfoPage1024 null", [](auto& c, auto*) { return c.WriteInfoPage1024(nullptr); }, {}, 1},
    };
    CheckRows([this] { return AtLetter(); }, rows);
}

// Compares payload bytes, which the rows give only as lengths. The calls run in a fixed order, and
// the indexes below refer to that order.
TEST_F(PartitionCommands, StagedDataTravelsAsTheRowsSay)
{
    const CSCSICommander c = AtLetter();
    ClearSent();
    ASSERT_EQ(c.SetPartitionAttributes(1, 0x0201, 0), 0u);
    ASSERT_EQ(c.SetPartitionAttributes(1, 0x0201, 2), 0u);
    // Mode 5 stands for a value outside 0 to 2: it sends two zero bytes after the partition number
    // instead of the attributes.
    ASSERT_EQ(c.SetPartitionAttributes(1, 0x0201, 5), 0u);
    ASSERT_EQ(c.SetPartitionParam(4, 5), 0u);
    ASSERT_EQ(c.WritePartitionData25(1, 2, 0x0304), 0u);
    const auto table = Table({0, 1});
    ASSERT_EQ(c.WritePartitionTable(table), 0u);
    Bytes lock(512);
    for (std::size_t i = 0; i < lock.size(); ++i) lock[i] = static_cast<std::uint8_t>(i);
    // A length between the two limits, 200, must still be cut to the first 128 bytes.
    ASSERT_EQ(c.LockCDROM(0, lock.data(), 200), 0u);

    const auto written = DataWritten();
    ASSERT_EQ(written.size(), 7u);
    // The attributes 0x0201 travel low byte first, as 01 02, after the partition number 01.
    EXPECT_EQ(written[0], Hex("01 01 02"));
    EXPECT_EQ(written[1], Hex("01 02 00")) << "mode 2 sends 2, 0 whatever the attributes";
    EXPECT_EQ(written[2], Hex("01 00 00"));
    EXPECT_EQ(written[3], Hex("04 05 00"));
    EXPECT_EQ(written[4], Hex("01 02 04 03"));
    EXPECT_EQ(written[5], Bytes(table.begin(), table.end()));
    EXPECT_EQ(written[6], Bytes(lock.begin(), lock.begin() + 128));
    // Index 2 is the mode 5 call, whose block ends in 53 just as the mode 1 row does.
    EXPECT_EQ(SentCommands()[2].cdb, Cdb("FF 26 00 00 53"));
}

// Unlike the password status calls, ReadPartitionTable must leave the caller's buffer untouched
// when the command fails.
TEST_F(PartitionCommands, AnswersComeOutOnlyOnSuccess)
{
    const CSCSICommander c = AtLetter();
    Bytes answer(512, 0);
    // Starts at 1, so answer byte 65 is 0x42 and would show up if it were copied over the 0xEE
    // marker.
    for (std::size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<std::uint8_t>(i + 1);

    AnswerIn(answer);
    // Larger than the 65-byte table, so that a copy running slightly too long lands on marker
    // bytes inside the buffer.
    std::uint8_t table[80];
    std::memset(table, 0xEE, sizeof table);
    ASSERT_EQ(c.ReadPartitionTable(table), 0u);
    EXPECT_EQ(Bytes(table, table + 65), Bytes(answer.begin(), answer.begin() + 65));
    EXPECT_EQ(table[65], 0xEE) << "only the 65-byte table is copied";

    // Resets the command record before the failure for command 0 is set, since a read has already
    // been sent.
    ClearSent();
    FailCommand(0, kDeviceFailure);
    std::memset(table, 0xEE, sizeof table);
    EXPECT_EQ(c.ReadPartitionTable(table), kDeviceFailure);
    EXPECT_EQ(table[0], 0xEE);

    AnswerIn(Hex("10 20 30 40"));
    std::uint32_t size = 0;
    ASSERT_EQ(c.QueryPartitionSize(2, 0, 1, &size), 0u);
    EXPECT_EQ(size, 0x40302010u);
}

// Sends the same table twice with different last arguments, then decodes the first block with the
// cipher that made it. The table is staged in a full 512-byte block here, not in the 65 bytes of
// the plain form.
TEST_F(PartitionCommands, ScrambledTableIsTheScramblersBlockOfTheTable)
{
    const ScramblerConstants constants{0x5A, 0x1234, {1, 5, 11}};
    const CSCipher cipher(constants);
    const CSCSICommander c = AtLetter();
    const auto table = Table({0, 1, 2});
    ClearSent();
    ASSERT_EQ(c.WritePartitionTableScrambled(cipher, table, 0xA1B2C3D4, 0, 0), 0u);
    ASSERT_EQ(c.WritePartitionTableScrambled(cipher, table, 0xA1B2C3D4, 1, 1), 0u);

    const auto sent = SentCommands();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Sent{Cdb("FF 22 00 00 BF 00 00 00 D4 C3 B2 A1"), Dir::kOut, 512, 10}));
    // The last two arguments, changed together from 0 to 1, turn bytes 3 and 5 from 00 into 9E and
    // D7, while byte 4 stays BF. The 32-bit argument fills the last four bytes, low byte first.
    EXPECT_EQ(sent[1].cdb, Cdb("FF 22 00 9E BF D7 00 00 D4 C3 B2 A1"));
    // The block decodes to the table followed by zeros.
    Bytes block = DataWritten()[0];
    ASSERT_EQ(block.size(), 512u);
    // Decoding works in place and returns 1 on success, so the comparisons below read the decoded
    // table from the same buffer.
    ASSERT_EQ(cipher.Decode(block.data()), 1);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 65), Bytes(table.begin(), table.end()));
    // The zeros run from byte 65 to 507, which is 443 bytes; the last four bytes of the block are
    // left out of the comparison.
    EXPECT_EQ(Bytes(block.begin() + 65, block.begin() + 508), Bytes(443, 0));

    // A first entry with index 1 instead of 0 is refused, so the scrambled form checks the
    // numbering too.
    EXPECT_EQ(c.WritePartitionTableScrambled(cipher, Table({1}), 0, 0, 0), 1u);
}

}  // namespace
}  // namespace cmdtest
