// The key-exchange handshake and session blocks (FF 80-8F), the class-4 blocks (FF xx 04)
// and the further 06-group commands.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/sdk/commands/CommandFixture.h"

namespace cmdtest {
namespace {

// A row gives a name, a call on commander c with buffer b, the blocks it should send (bytes,
// direction, transfer length and a further number) and, where it isn't zero, the result. An empty
// block list with a code describes a call refused before anything is sent.
class HandshakeAndClass4Commands : public CommandFixture {};

// The size a caller passes is a capacity to check, not the length to transfer. HandshakeRead81
// moves 128 bytes even when given 512, and HandshakeRead85 moves 64 when given 100. One byte too
// few, such as 127 or 63, is refused with 1, and so is a null buffer.
TEST_F(HandshakeAndClass4Commands, HandshakeBlocksHaveFixedSizes)
{
    const Row rows[] = {
        {"HandshakeBegin", [](auto& c, auto*) { return c.HandshakeBegin(); }, {{Cdb("FF 80 00 01"), Dir::kNone, 0, 10}}},
        {"HandshakeRead81 512", [](auto& c, auto* b) { return c.HandshakeRead81(b, 512); },
         {{Cdb("FF 81 00"), Dir::kIn, 128, 10}}},
        {"HandshakeWrite82", [](auto& c, auto* b) { return c.HandshakeWrite82(b, 128); },
         {{Cdb("FF 82 00"), Dir::kOut, 128, 10}}},
        {"HandshakeWrite83", [](auto& c, auto* b) { return c.HandshakeWrite83(b, 64); },
         {{Cdb("FF 83 00"), Dir::kOut, 64, 10}}},
        {"HandshakeRead84", [](auto& c, auto* b) { return c.HandshakeRead84(b, 64); }, {{Cdb("FF 84 00"), Dir::kIn, 64, 10}}},
        {"HandshakeRead85", [](auto& c, auto* b) { return c.HandshakeRead85(b, 100); },
         {{Cdb("FF 85 00"), Dir::kIn, 64, 10}}},
        {"HandshakeWrite86", [](auto& c, auto* b) { return c.HandshakeWrite86(b, 64); },
         {{Cdb("FF 86 00"), Dir::kOut, 64, 10}}},
        {"HandshakeWrite87", [](auto& c, auto* b) { return c.HandshakeWrite87(b, 64); },
         {{Cdb("FF 87 00"), Dir::kOut, 64, 10}}},
        {"HandshakeRead88", [](auto& c, auto* b) { return c.HandshakeRead88(b, 64); }, {{Cdb("FF 88 00"), Dir::kIn, 64, 10}}},
        {"HandshakeSet8B", [](auto& c, auto*) { return c.HandshakeSet8B(2, 3); },
         {{Cdb("FF 8B 00 02 03"), Dir::kNone, 0, 10}}},
        {"HandshakeRead8A", [](auto& c, auto* b) { return c.HandshakeRead8A(b, 8); }, {{Cdb("FF 8A 00"), Dir::kIn, 8, 10}}},
        {"HandshakeEnd", [](auto& c, auto*) { return c.HandshakeEnd(); }, {{Cdb("FF 89 00"), Dir::kNone, 0, 10}}},
        {"SessionWrite8F128", [](auto& c, auto* b) { return c.SessionWrite8F128(9, b, 128); },
         {{Cdb("FF 8F 00 01 09"), Dir::kOut, 128, 10}}},
        {"SessionWrite8F64", [](auto& c, auto* b) { return c.SessionWrite8F64(9, b, 64); },
         {{Cdb("FF 8F 00 02 09"), Dir::kOut, 64, 10}}},
        {"SessionControl8F", [](auto& c, auto*) { return c.SessionControl8F(9); },
         {{Cdb("FF 8F 00 03 09"), Dir::kNone, 0, 10}}},
        {"SessionWrite8F00", [](auto& c, auto* b) { return c.SessionWrite8F00(9, b, 64); },
         {{Cdb("FF 8F 00 00 09"), Dir::kOut, 64, 10}}},
        {"HandshakeRead81 127", [](auto& c, auto* b) { return c.HandshakeRead81(b, 127); }, {}, 1},
        {"HandshakeWrite82 null", [](auto& c, auto*) { return c.HandshakeWrite82(nullptr, 128); }, {}, 1},
        {"HandshakeWrite83 63", [](auto& c, auto* b) { return c.HandshakeWrite83(b, 63); }, {}, 1},
        {"HandshakeRead8A 7", [](auto& c, auto* b) { return c.HandshakeRead8A(b, 7); }, {}, 1},
        {"SessionWrite8F128 127", [](auto& c, auto* b) { return c.SessionWrite8F128(0, b, 127); }, {}, 1},
        {"SessionWrite8F64 null", [](auto& c, auto*) { return c.SessionWrite8F64(0, nullptr, 64); }, {}, 1},
    };
    // CheckRows takes a function that makes the commander, so the same kind of table can run at a
    // drive letter here and over a HID path further down.
    CheckRows([this] { return AtLetter(); }, rows);
}

// Class-4 blocks that carry data move 512 bytes whatever size the caller names, so Class4Read03
// accepts 16 bytes yet reads 512. The refusal codes are part of the contract: a short size gives 2
// and a null pointer gives 1, except that Class4Read00 answers 2 for null as well.
TEST_F(HandshakeAndClass4Commands, Class4AndSixGroupBlocks)
{
    // Static, because the row lambdas capture nothing and could not otherwise use a local array.
    // Its 64 bytes cover the longest field of Class4Write01, the tenth.
    static const std::uint8_t kField[64] = {};
    // Eight different values, so a swapped or shifted byte would show in the Class4Read08 block,
    // where they fill bytes 4 to 11 after the 05 of the first argument.
    static const std::uint8_t kEight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // In the B1 and B2 rows 0x0304 goes in high byte first at bytes 3 and 4, and the count goes in
    // byte 8. The transfer is the count times 512, so 3 gives 1536 and 2 gives 1024. A B2 count of
    // 0 sends the block without a data phase and allows a null buffer, while a null buffer with
    // count 1 is refused. WriteVendor1F sends its 100 bytes unrounded.
    const Row rows[] = {
        {"Class4Read00", [](auto& c, auto* b) { return c.Class4Read00(b, 512); }, {{Cdb("FF 00 04"), Dir::kIn, 512, 10}}},
        {"Class4Write01", [](auto& c, auto*) {
             // One array can serve as all ten fields because this row checks only the block and
             // its length; Class4BlocksStageTheirFields checks where each field lands.
             return c.Class4Write01(kField, kField, kField, kField, kField, kField, kField, kField, kField, kField);
         },
         {{Cdb("FF 01 04"), Dir::kOut, 512, 10}}},
        {"Class4Write02", [](auto& c, auto*) { return c.Class4Write02(kField); }, {{Cdb("FF 02 04"), Dir::kOut, 512, 10}}},
        {"Class4Read03", [](auto& c, auto* b) { return c.Class4Read03(b, 16); }, {{Cdb("FF 03 04"), Dir::kIn, 512, 10}}},
        {"Class4Write04", [](auto& c, auto*) { return c.Class4Write04(kField); }, {{Cdb("FF 04 04"), Dir::kOut, 512, 10}}},
        {"Class4Write05", [](auto& c, auto*) { return c.Class4Write05(kField); }, {{Cdb("FF 05 04"), Dir::kOut, 512, 10}}},
        {"Class4Write06", [](auto& c, auto*) { return c.Class4Write06(kField); }, {{Cdb("FF 06 04"), Dir::kOut, 512, 10}}},
        {"Class4Command07", [](auto& c, auto*) { return c.Class4Command07(); }, {{Cdb("FF 07 04"), Dir::kNone, 0, 10}}},
        {"Class4Read08", [](auto& c, auto* b) { return c.Class4Read08(5, kEight, b, 256); },
         {{Cdb("FF 08 04 05 01 02 03 04 05 06 07 08"), Dir::kIn, 512, 10}}},
        {"Class4Write08", [](auto& c, auto*) { return c.Class4Write08(kField, 16); },
         {{Cdb("FF 08 04"), Dir::kOut, 512, 10}}},
        {"Class4Read09", [](auto& c, auto* b) { return c.Class4Read09(b, 16); }, {{Cdb("FF 09 04"), Dir::kIn, 512, 10}}},
        {"VendorCommand13", [](auto& c, auto*) { return c.VendorCommand13(7); }, {{Cdb("06 13 07"), Dir::kNone, 0, 10}}},
        {"VendorCommandBF", [](auto& c, auto*) { return c.VendorCommandBF(); }, {{Cdb("06 BF"), Dir::kNone, 0, 10}}},
        {"VendorCommandB3", [](auto& c, auto*) { return c.VendorCommandB3(7); }, {{Cdb("06 B3 07 00"), Dir::kNone, 0, 10}}},
        {"ReadVendorB0", [](auto& c, auto* b) { return c.ReadVendorB0(b, 8); },
         {{Cdb("06 B0 00 00 08"), Dir::kIn, 8, 10}}},
        {"WriteVendorB1", [](auto& c, auto* b) { return c.WriteVendorB1(1, 2, 0x0304, b, 3); },
         {{Cdb("06 B1 01 03 04 02 00 00 03"), Dir::kOut, 1536, 10}}},
        {"ReadVendorB2", [](auto& c, auto* b) { return c.ReadVendorB2(1, 0x0304, b, 2); },
         {{Cdb("06 B2 01 03 04 00 00 00 02"), Dir::kIn, 1024, 10}}},
        {"ReadVendorB2 none", [](auto& c, auto*) { return c.ReadVendorB2(1, 0x0304, nullptr, 0); },
         {{Cdb("06 B2 01 03 04"), Dir::kNone, 0, 10}}},
        {"WriteVendor1F", [](auto& c, auto* b) { return c.WriteVendor1F(b, 100); },
         {{Cdb("06 1F 00 00 00 00 00 00 00 00 B1 80"), Dir::kOut, 100, 10}}},
        {"Class4Read00 null", [](auto& c, auto*) { return c.Class4Read00(nullptr, 512); }, {}, 2},
        {"Class4Read00 511", [](auto& c, auto* b) { return c.Class4Read00(b, 511); }, {}, 2},
        {"Class4Write01 no field 9", [](auto& c, auto*) {
             // The ninth field is required, so null is refused with 1. Not every field is:
             // Class4BlocksStageTheirFields passes null as the fifth and the write succeeds.
             return c.Class4Write01(kField, kField, kField, kField, kField, kField, kField, kField, nullptr, kField);
         },
         {}, 1},
        {"Class4Read03 15", [](auto& c, auto* b) { return c.Class4Read03(b, 15); }, {}, 2},
        {"Class4Write02 null", [](auto& c, auto*) { return c.Class4Write02(nullptr); }, {}, 1},
        {"Class4Read08 255", [](auto& c, auto* b) { return c.Class4Read08(0, kEight, b, 255); }, {}, 2},
        {"Class4Read08 no parameter", [](auto& c, auto* b) { return c.Class4Read08(0, nullptr, b, 256); }, {}, 1},
        {"Class4Write08 15", [](auto& c, auto*) { return c.Class4Write08(kField, 15); }, {}, 2},
        {"Class4Read09 null", [](auto& c, auto*) { return c.Class4Read09(nullptr, 16); }, {}, 1},
        {"Class4Read09 15", [](auto& c, auto* b) { return c.Class4Read09(b, 15); }, {}, 2},
        {"ReadVendorB0 7", [](auto& c, auto* b) { return c.ReadVendorB0(b, 7); }, {}, 2},
        {"ReadVendorB0 null", [](auto& c, auto*) { return c.ReadVendorB0(nullptr, 8); }, {}, 1},
        {"WriteVendorB1 null", [](auto& c, auto*) { return c.WriteVendorB1(0, 0, 0, nullptr, 1); }, {}, 1},
        {"ReadVendorB2 null", [](auto& c, auto*) { return c.ReadVendorB2(0, 0, nullptr, 1); }, {}, 1},
        {"WriteVendor1F null", [](auto& c, auto*) { return c.WriteVendor1F(nullptr, 1); }, {}, 1},
    };
    CheckRows([this] { return AtLetter(); }, rows);
}

// Blocks starting with FF go out over HID with the same bytes as at a letter, but with 0 in place
// of 10 as the last number. Blocks starting with 06 are not sent, and their results differ:
// VendorCommandBF and VendorCommandB3 return 1, the other two kGroupMismatch.
TEST_F(HandshakeAndClass4Commands, HidPathsCarryTheFFGroupOnly)
{
    const Row rows[] = {
        {"HandshakeRead81", [](auto& c, auto* b) { return c.HandshakeRead81(b, 128); }, {{Cdb("FF 81 00"), Dir::kIn, 128, 0}}},
        {"Class4Command07", [](auto& c, auto*) { return c.Class4Command07(); }, {{Cdb("FF 07 04"), Dir::kNone, 0, 0}}},
        {"VendorCommandBF", [](auto& c, auto*) { return c.VendorCommandBF(); }, {}, 1},
        {"VendorCommandB3", [](auto& c, auto*) { return c.VendorCommandB3(0); }, {}, 1},
        {"VendorCommand13", [](auto& c, auto*) { return c.VendorCommand13(0); }, {}, kGroupMismatch},
        {"ReadVendorB0", [](auto& c, auto* b) { return c.ReadVendorB0(b, 8); }, {}, kGroupMismatch},
    };
    CheckRows([this] { return AtHid(kTorm); }, rows);
}

TEST_F(HandshakeAndClass4Commands, Class4BlocksStageTheirFields)
{
    std::uint8_t fields[10][64];
    // Field f is filled with 0x10 + f, so each byte of the sent block shows which field it came
    // from.
    for (int f = 0; f < 10; ++f) std::memset(fields[f], 0x10 + f, 64);
    const CSCSICommander c = AtLetter();
    // Empties the log once the commander exists, so that the two writes below are the only ones
    // counted.
    ClearSent();
    ASSERT_EQ(c.Class4Write01(fields[0], fields[1], fields[2], fields[3], nullptr, fields[5], fields[6], fields[7],
                              fields[8], fields[9]),
              0u);
    ASSERT_EQ(c.Class4Write04(fields[3]), 0u);
    const auto written = DataWritten();
    ASSERT_EQ(written.size(), 2u);
    Bytes block(512, 0);
    // The first nine fields take 32 bytes each at 32 * f, although 64 are supplied, so the ninth
    // ends at byte 287. Index 4 is skipped because it was passed as null.
    for (int f = 0; f < 9; ++f) {
        if (f != 4) std::memset(block.data() + 32 * f, 0x10 + f, 32);
    }
    // The tenth field breaks the pattern: it is copied whole, 64 bytes, and starts at 384 instead
    // of following the ninth at 288. Its fill is 0x10 + 9 = 0x19.
    std::memset(block.data() + 384, 0x19, 64);
    EXPECT_EQ(written[0], block) << "field 5 null stays zero at 128-159; zeros at 288-383 and 448-511";
    Bytes sixteen(512, 0);
    // Class4Write04 takes only the first 16 bytes of its field and pads the block with zeros.
    std::memset(sixteen.data(), 0x13, 16);
    EXPECT_EQ(written[1], sixteen);

    Bytes answer(512);
    // The values repeat after 256 bytes, so answer[256] is 0. A copy running one byte too far
    // would therefore overwrite the 0xEE checked at out[256].
    for (std::size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<std::uint8_t>(i);
    AnswerIn(answer);
    // 300 is more than the required 256, which leaves 44 bytes to reveal a copy that follows the
    // caller's size instead of the fixed one.
    Bytes out(300, 0xEE);
    ASSERT_EQ(c.Class4Read08(1, fields[0], out.data(), 300), 0u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 256), Bytes(answer.begin(), answer.begin() + 256));
    EXPECT_EQ(out[256], 0xEE) << "256 bytes copied out";

    // The number of commands sent so far is the zero-based index of the next one, so the failure
    // hits the Class4Read09 below. A command added in between would take it instead.
    FailCommand(SentCommands().size(), kDeviceFailure);
    // The successful read above has overwritten the first 256 bytes, so the marker is restored
    // before checking that a failure writes nothing.
    std::fill(out.begin(), out.end(), 0xEE);
    EXPECT_EQ(c.Class4Read09(out.data(), 16), kDeviceFailure);
    EXPECT_EQ(out, Bytes(300, 0xEE)) << "a failed read leaves the output untouched";
}

}  // namespace
}  // namespace cmdtest
