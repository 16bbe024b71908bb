// FF-group sector streams, memory and status reads, partition refresh and plain blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/sdk/commands/CommandFixture.h"

namespace cmdtest {
namespace {

// Runs FF-group calls on a commander opened on a letter target or on a HID target in one of two
// header modes, and compares what was sent with tables of expected blocks. A row pairs a call with
// the transfers it should cause, an empty list meaning that nothing is sent, and with a result
// code where one is given. The last two tests leave the tables and look at the bytes themselves:
// what a write carries, how an answer is unpacked, and what the caller's outputs hold after a
// failure. Answers and failures are staged before the calls that meet them, so the order of
// statements matters there.
class StreamAndBlockCommands : public CommandFixture {};

// Nine distinct values, so a shifted or reordered copy shows up. After the three lead bytes they
// fill block bytes 3-11 exactly.
const std::uint8_t kNine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};

TEST_F(StreamAndBlockCommands, LetterTargetSendsTheTypedBlocks)
{
    // Numbers travel little-endian in this group. ReadMemory puts its address in bytes 3-4 and its
    // length in bytes 5-7: 0x0108 becomes 08 01, 512 becomes 00 02 00 and 65536 becomes 00 00 01,
    // which needs the third length byte. RefreshPartition turns a nonzero flag into 50, so 7 here
    // and 1 in the TORM table give the same byte.
    const Row rows[] = {
        {"SectorRangeCommand", [](auto& c, auto*) {
             // The fourth argument, 9, does not appear in the expected block: the range code 05
             // and the two 32-bit values already fill it.
             return c.SectorRangeCommand(0x11223344, 0x55667788, 5, 9);
         },
         {{Cdb("FF 07 01 05 44 33 22 11 88 77 66 55"), Dir::kNone, 0, 50}}},
        {"ReadStatusWord", [](auto& c, auto*) {
             // The caller gets four bytes, yet 20 are read, because the word sits at the end of
             // the answer.
             std::uint32_t w = 0;
             return c.ReadStatusWord(&w);
         },
         {{Cdb("FF 00 00 08 00 20 00 00 00 00 A2 00"), Dir::kIn, 20, 10}}},
        {"ReadMemory 12", [](auto& c, auto* b) { return c.ReadMemory(0x0C, b, 512); },
         {{Cdb("FF 00 00 0C 00 00 02 00 00 02 A2"), Dir::kIn, 512, 10}}},
        {"ReadMemory 65536", [](auto& c, auto* b) { return c.ReadMemory(0x0108, b, 65536); },
         {{Cdb("FF 00 00 08 01 00 00 01 00 02 A2"), Dir::kIn, 65536, 10}}},
        {"RefreshPartition", [](auto& c, auto*) { return c.RefreshPartition(2, 0); },
         {{Cdb("FF 00 01 02"), Dir::kNone, 0, 10}}},
        {"RefreshPartition flag", [](auto& c, auto*) { return c.RefreshPartition(2, 7); },
         {{Cdb("FF 00 01 02 50"), Dir::kNone, 0, 10}}},
        {"RefreshPartition7FF8", [](auto& c, auto*) { return c.RefreshPartition7FF8(); },
         {{Cdb("FF 00 01 7F F8"), Dir::kNone, 0, 10}}},
        {"WriteWords01", [](auto& c, auto*) { return c.WriteWords01(1, 2, 3); }, {{Cdb("FF 01 01"), Dir::kOut, 12, 10}}},
        {"GetLastCommandStatus", [](auto& c, auto*) {
             std::uint16_t s = 0, sub = 0;
             return c.GetLastCommandStatus(&s, &sub);
         },
         {{Cdb("FF 02 01"), Dir::kIn, 512, 10}}},
        {"ReadBlock03", [](auto& c, auto* b) { return c.ReadBlock03(b, 24); }, {{Cdb("FF 03 01"), Dir::kIn, 24, 10}}},
        {"ReadBlock08", [](auto& c, auto* b) { return c.ReadBlock08(kNine, b); },
         {{Cdb("FF 08 01 01 02 03 04 05 06 07 08 09"), Dir::kIn, 512, 10}}},
        {"ReadScrambledSector", [](auto& c, auto* b) { return c.ReadScrambledSector(b); },
         {{Cdb("FF 0A 01"), Dir::kIn, 512, 10}}},
        {"WriteScrambledSector", [](auto& c, auto* b) { return c.WriteScrambledSector(b, 512); },
         {{Cdb("FF 0B 01"), Dir::kOut, 512, 10}}},
        {"WriteBlock0D", [](auto& c, auto* b) { return c.WriteBlock0D(b); }, {{Cdb("FF 0D 01"), Dir::kOut, 512, 10}}},
        {"WriteBlock0E", [](auto& c, auto* b) { return c.WriteBlock0E(7, b, 512); },
         {{Cdb("FF 0E 01 07"), Dir::kOut, 512, 10}}},
        {"ReadBlock0F", [](auto& c, auto* b) { return c.ReadBlock0F(b, 512); }, {{Cdb("FF 0F 01"), Dir::kIn, 512, 10}}},
        {"ReadFields10", [](auto& c, auto*) {
             std::uint8_t a, b, x;
             return c.ReadFields10(&a, &b, &x);
         },
         {{Cdb("FF 10 01 00"), Dir::kIn, 512, 10}}},
        {"WriteFields11", [](auto& c, auto*) { return c.WriteFields11(1, 2, 3); },
         {{Cdb("FF 11 01 00"), Dir::kOut, 512, 10}}},
        {"ReadBlockE2", [](auto& c, auto* b) { return c.ReadBlockE2(b, 64); }, {{Cdb("FF E2 00"), Dir::kIn, 64, 10}}},
        // Sector streams exist only on HID paths.
        {"WriteBlocksHID", [](auto& c, auto* b) { return c.WriteBlocksHID(0xFF, 0, 1, b); }, {}, 1},
        {"ReadBlocksHID", [](auto& c, auto* b) { return c.ReadBlocksHID(0xFF, 0, 1, b); }, {}, 1},
    };
    // The target is passed as a callable, so CheckRows decides when it is opened.
    CheckRows([this] { return AtLetter(); }, rows);
}

TEST_F(StreamAndBlockCommands, TormHeaderCarriesTheBlockAndStreams)
{
    // A stream's length is its sector count times 512: 2 sectors make 1024 bytes and 3 make 1536.
    // Start and count are little-endian, so 0x0A0B0C0D travels as 0D 0C 0B 0A. The last figure of
    // an expected transfer is 0 on this path where the letter rows have 10.
    const Row rows[] = {
        {"WriteBlocksHID", [](auto& c, auto* b) { return c.WriteBlocksHID(0xFF, 0x10, 2, b); },
         {{Cdb("FF 05 01 FF 10 00 00 00 02 00 00 00"), Dir::kOut, 1024, 0}}},
        {"ReadBlocksHID", [](auto& c, auto* b) { return c.ReadBlocksHID(0x02, 0x0A0B0C0D, 3, b); },
         {{Cdb("FF 06 01 02 0D 0C 0B 0A 03 00 00 00"), Dir::kIn, 1536, 0}}},
        {"ReadMemory", [](auto& c, auto* b) { return c.ReadMemory(8, b, 512); },
         {{Cdb("FF 00 00 08 00 00 02 00 00 02 A2"), Dir::kIn, 512, 0}}},
        {"RefreshPartition", [](auto& c, auto*) { return c.RefreshPartition(1, 1); },
         {{Cdb("FF 00 01 01 50"), Dir::kNone, 0, 0}}},
    };
    CheckRows([this] { return AtHid(kTorm); }, rows);

    // The other header mode carries only the F3 group.
    const Row pmap[] = {
        {"ReadMemory in PMAP", [](auto& c, auto* b) { return c.ReadMemory(8, b, 512); }, {}, kGroupMismatch},
    };
    // The refusal comes before the transfer, hence the empty list beside kGroupMismatch.
    CheckRows([this] { return AtHid(kPmap); }, pmap);
}

TEST_F(StreamAndBlockCommands, RefusedArgumentsSendNothing)
{
    // Sizes are tried just outside the limit, with the accepted neighbour in the letter table:
    // 65537 against 65536 for ReadMemory, 23 against 24 for ReadBlock03, 63 against 64 for
    // ReadBlockE2. WriteScrambledSector has an upper limit of 512 and takes shorter data, while
    // WriteBlock0E and ReadBlock0F refuse 511.
    const Row rows[] = {
        {"ReadStatusWord null", [](auto& c, auto*) { return c.ReadStatusWord(nullptr); }, {}, 1},
        {"ReadMemory 0", [](auto& c, auto* b) { return c.ReadMemory(8, b, 0); }, {}, 1},
        {"ReadMemory 65537", [](auto& c, auto* b) { return c.ReadMemory(8, b, 65537); }, {}, 1},
        {"ReadMemory null", [](auto& c, auto*) { return c.ReadMemory(8, nullptr, 16); }, {}, 1},
        {"GetLastCommandStatus null", [](auto& c, auto*) {
             // One valid pointer is not enough; both outputs are required.
             std::uint16_t s = 0;
             return c.GetLastCommandStatus(&s, nullptr);
         },
         {}, 1},
        {"ReadBlock03 23", [](auto& c, auto* b) { return c.ReadBlock03(b, 23); }, {}, 1},
        {"ReadBlock08 null", [](auto& c, auto* b) { return c.ReadBlock08(nullptr, b); }, {}, 1},
        {"ReadScrambledSector null", [](auto& c, auto*) { return c.ReadScrambledSector(nullptr); }, {}, 1},
        {"WriteScrambledSector 513", [](auto& c, auto* b) { return c.WriteScrambledSector(b, 513); }, {}, 1},
        {"WriteBlock0D null", [](auto& c, auto*) { return c.WriteBlock0D(nullptr); }, {}, 1},
        {"WriteBlock0E 511", [](auto& c, auto* b) { return c.WriteBlock0E(0, b, 511); }, {}, 1},
        {"ReadBlock0F 511", [](auto& c, auto* b) { return c.ReadBlock0F(b, 511); }, {}, 1},
        {"ReadFields10 null", [](auto& c, auto*) {
             std::uint8_t a, b;
             return c.ReadFields10(&a, &b, nullptr);
         },
         {}, 1},
        {"ReadBlockE2 63", [](auto& c, auto* b) { return c.ReadBlockE2(b, 63); }, {}, 1},
    };
    CheckRows([this] { return AtLetter(); }, rows);
}

TEST_F(StreamAndBlockCommands, StagedDataTravelsAndComesBackAsTheRowsSay)
{
    const CSCSICommander c = AtLetter();

    // Forget earlier traffic, so that DataWritten holds just the three writes below, in call
    // order.
    ClearSent();
    // The words are chosen so that little-endian storage gives the plain run 01 to 0C.
    ASSERT_EQ(c.WriteWords01(0x04030201, 0x08070605, 0x0C0B0A09), 0u);
    ASSERT_EQ(c.WriteFields11(3, 2, 0x77), 0u);
    ASSERT_EQ(c.WriteScrambledSector(reinterpret_cast<const std::uint8_t*>("abc"), 3), 0u);
    const auto written = DataWritten();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0], Hex("01 02 03 04 05 06 07 08 09 0A 0B 0C"));
    Bytes fields(512, 0);
    // The second argument sits above the first's two bits: (2 << 2) | 3 is 0x0B. The third has
    // byte 1 to itself, and the rest of the sector stays zero.
    fields[0] = (2 << 2) | 3;
    fields[1] = 0x77;
    EXPECT_EQ(written[1], fields);
    Bytes scrambled(512, 0);
    std::memcpy(scrambled.data(), "abc", 3);
    EXPECT_EQ(written[2], scrambled) << "a short block travels followed by zeros";

    // The status word is answer bytes 16-19, big-endian.
    Bytes status(20, 0);
    // A nonzero byte outside the word, which would spoil the result if the word were taken from
    // the start of the answer.
    status[0] = 0xEE;
    status[16] = 0x12;
    status[17] = 0x34;
    status[18] = 0x56;
    status[19] = 0x78;
    AnswerIn(status);
    std::uint32_t word = 0;
    ASSERT_EQ(c.ReadStatusWord(&word), 0u);
    EXPECT_EQ(word, 0x12345678u);

    // Two little-endian 16-bit values, status first: 65 00 reads as 0x0065 and A4 00 as 0x00A4.
    AnswerIn(Hex("65 00 A4 00"));
    std::uint16_t st = 0, sub = 0;
    ASSERT_EQ(c.GetLastCommandStatus(&st, &sub), 0u);
    EXPECT_EQ(st, 0x0065);
    EXPECT_EQ(sub, 0x00A4);

    // The reverse of the packing in WriteFields11: 0x0E is binary 1110, so the low two bits give 2
    // and the next two give 3.
    AnswerIn(Hex("0E 5A"));
    // None of the expected values is 9, so an output left unwritten would fail the checks.
    std::uint8_t a = 9, b = 9, x = 9;
    ASSERT_EQ(c.ReadFields10(&a, &b, &x), 0u);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(x, 0x5A);
}

TEST_F(StreamAndBlockCommands, FailedReadsLeaveOutputsAsTheRowsSay)
{
    const CSCSICommander c = AtLetter();
    ClearSent();
    // Failures are numbered by the order of sending, one for each of the four reads below. A call
    // added between them would shift the later ones.
    FailCommand(0, kDeviceFailure);
    FailCommand(1, kDeviceFailure);
    FailCommand(2, kDeviceFailure);
    FailCommand(3, kDeviceFailure);

    // A recognisable start value shows that a failed read leaves the caller's word alone.
    std::uint32_t word = 0xDEADBEEF;
    EXPECT_EQ(c.ReadStatusWord(&word), kDeviceFailure);
    EXPECT_EQ(word, 0xDEADBEEFu);

    std::uint16_t st = 1, sub = 2;
    EXPECT_EQ(c.GetLastCommandStatus(&st, &sub), kDeviceFailure);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(sub, 2);

    // ReadBlock0F hands out its block whatever the result: zeros where nothing came.
    Bytes block(512, 0xEE);
    EXPECT_EQ(c.ReadBlock0F(block.data(), 512), kDeviceFailure);
    EXPECT_EQ(block, Bytes(512, 0));

    // ReadMemory clears the caller's bytes before anything is sent.
    Bytes memory(64, 0xEE);
    EXPECT_EQ(c.ReadMemory(8, memory.data(), 64), kDeviceFailure);
    EXPECT_EQ(memory, Bytes(64, 0));
}

}  // namespace
}  // namespace cmdtest
