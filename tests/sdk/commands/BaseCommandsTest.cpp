// The standard SCSI, vendor sector, information-page and 06-group commands of the base
// class: what each sends over a letter target and over a HID path, and what it refuses.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include "sdk/commands/CSCSICommander.h"
#include "tests/sdk/commands/CommandFixture.h"

namespace cmdtest {
namespace {

// Adds nothing to the fixture; it only gives these tests their own suite name while they share its
// targets, buffer, injected failures and record of sent commands.
class BaseCommands : public CommandFixture {};

// Each row pairs a call with the exact list of commands it must produce: command block, data
// direction, byte count and a last number. SendRawCdb shows that this last number can come from
// the caller, since its argument 33 reappears there.
TEST_F(BaseCommands, LetterTargetSendsTheTypedBlocks)
{
    // Static storage lets the captureless lambdas in the table name this page. Its zeroed bytes
    // are accepted by WriteFirmwareParameters, unlike the page with bytes 13 and 35 set in
    // RefusalsSendNothing.
    static const std::uint8_t kRdPage[528] = {};
    // Addresses and counts go high byte first: sector 0x01020304 becomes 01 02 03 04 and 8 sectors
    // give 8 * 512 = 4096 bytes. In WriteSectors x8 the last argument multiplies only the data
    // length, 8 * 8 * 512 = 32768, while the count field stays 8. ReadAreaSectors moves 2048 bytes
    // per block, and its area argument 3 does not appear in the block at all. ReadPage03 swaps
    // just its last 16-bit value, 56 78 against 78 56; 0x1234 keeps its order in both rows.
    const Row rows[] = {
        {"TestUnitReady", [](auto& c, auto* b) { return c.TestUnitReady(b); }, {{Cdb("00"), Dir::kNone, 0, 10}}},
        {"RequestSense", [](auto& c, auto* b) { return c.RequestSense(b, 18, 7); },
         {{Cdb("03 00 07 00 12"), Dir::kIn, 18, 10}}},
        {"Inquiry", [](auto& c, auto* b) { return c.Inquiry(b); }, {{Cdb("12 00 00 00 2C"), Dir::kIn, 44, 10}}},
        {"InquirySerialNumber", [](auto& c, auto* b) { return c.InquirySerialNumber(b, 255); },
         {{Cdb("12 01 80 00 FF"), Dir::kIn, 255, 10}}},
        {"ReadCapacity", [](auto& c, auto* b) { return c.ReadCapacity(b); }, {{Cdb("25"), Dir::kIn, 8, 20}}},
        {"ReadSectors", [](auto& c, auto* b) { return c.ReadSectors(0x01020304, 8, b); },
         {{Cdb("28 00 01 02 03 04 50 00 08 48"), Dir::kIn, 4096, 10}}},
        {"WriteSectors x8", [](auto& c, auto* b) { return c.WriteSectors(0x10, 8, b, 3, 8); },
         {{Cdb("2A 00 00 00 00 10 50 00 08 48"), Dir::kOut, 32768, 10}}},
        {"ReadSectors10", [](auto& c, auto* b) { return c.ReadSectors10(0xA0B0C0D0, 0x0102, b); },
         {{Cdb("28 00 A0 B0 C0 D0 00 01 02"), Dir::kIn, 0x0102 * 512, 10}}},
        {"WriteSectors10", [](auto& c, auto* b) { return c.WriteSectors10(5, 1, b); },
         {{Cdb("2A 00 00 00 00 05 00 00 01"), Dir::kOut, 512, 10}}},
        // No sectors: the command goes all the same, in its own direction, with no data phase.
        {"ReadSectors 0", [](auto& c, auto* b) { return c.ReadSectors(0x20, 0, b); },
         {{Cdb("28 00 00 00 00 20 50 00 00 48"), Dir::kIn, 0, 10}}},
        {"WriteSectors10 0", [](auto& c, auto* b) { return c.WriteSectors10(5, 0, b); },
         {{Cdb("2A 00 00 00 00 05 00 00 00"), Dir::kOut, 0, 10}}},
        {"ReadAreaSectors", [](auto& c, auto* b) { return c.ReadAreaSectors(3, 0x20, 2, b); },
         {{Cdb("28 00 00 00 00 20 50 00 02 48"), Dir::kIn, 4096, 20}}},
        {"ReadInfoPage default", [](auto& c, auto* b) { return c.ReadInfoPage(nullptr, b); },
         {{Cdb("06 05"), Dir::kIn, 528, 10}}},
        {"ReadInfoPage INFO", [](auto& c, auto* b) { return c.ReadInfoPage("INFO", b); },
         {{Cdb("06 05 49 4E 46 4F"), Dir::kIn, 528, 10}}},
        {"WriteInfoPage", [](auto& c, auto* b) { return c.WriteInfoPage(b); }, {{Cdb("06 06 01"), Dir::kOut, 512, 10}}},
        {"SendAWCommand", [](auto& c, auto*) { return c.SendAWCommand(); },
         {{Cdb("06 1D 00 00 41 57"), Dir::kNone, 0, 10}}},
        {"ReadFlashInfo flag", [](auto& c, auto* b) { return c.ReadFlashInfo(9, b); },
         {{Cdb("06 56 00 00 5A"), Dir::kIn, 512, 10}}},
        {"ReadFlashInfo", [](auto& c, auto* b) { return c.ReadFlashInfo(0, b); }, {{Cdb("06 56"), Dir::kIn, 512, 10}}},
        {"ReadVendorInfo00", [](auto& c, auto* b) { return c.ReadVendorInfo00(b, 8); }, {{Cdb("06 00"), Dir::kIn, 8, 10}}},
        {"ReadVendorInfoA0", [](auto& c, auto* b) { return c.ReadVendorInfoA0(b, 8); },
         {{Cdb("06 A0 00 00 00 01"), Dir::kIn, 8, 10}}},
        {"ReadPageWE", [](auto& c, auto* b) { return c.ReadPageWE(3, b, 8192); },
         {{Cdb("06 05 57 45 03"), Dir::kIn, 8192, 10}}},
        {"ReadBlock55", [](auto& c, auto* b) { return c.ReadBlock55(b, 1, 2, 0x1234); },
         {{Cdb("06 55 02 12 34 A3"), Dir::kIn, 2048, 10}}},
        {"ReadBlock55 no flag", [](auto& c, auto* b) { return c.ReadBlock55(b, 0, 2, 0x1234); },
         {{Cdb("06 55 02 12 34 00"), Dir::kIn, 2048, 10}}},
        {"ReadPage03 BE", [](auto& c, auto* b) { return c.ReadPage03(1, 0x1234, 0x5678, b, 1); },
         {{Cdb("06 03 00 00 01 12 34 56 78 81"), Dir::kIn, 528, 10}}},
        {"ReadPage03 LE", [](auto& c, auto* b) { return c.ReadPage03(1, 0x1234, 0x5678, b, 0); },
         {{Cdb("06 03 00 00 01 12 34 78 56 81"), Dir::kIn, 528, 10}}},
        {"SetManufactureParameters a, AD", [](auto& c, auto*) { return c.SetManufactureParameters(1, 0x1234, 1, 0, 0, 0); },
         {{Cdb("06 35 01 4B 65 53 C6 12 34 C6 AD 00"), Dir::kNone, 0, 60}}},
        {"SetManufactureParameters TSB, b over a, c",
         [](auto& c, auto*) { return c.SetManufactureParameters(2, 0x1111, 0, 0x2222, 5, 1); },
         {{Cdb("06 35 02 54 53 42 C6 22 22 00 00 C6"), Dir::kNone, 0, 60}}},
        {"SetManufactureParameters plain", [](auto& c, auto*) { return c.SetManufactureParameters(0, 0, 0, 0, 0, 0); },
         {{Cdb("06 35 00 4B 65 53 74 52 61"), Dir::kNone, 0, 60}}},
        {"WriteFirmwareParameters", [](auto& c, auto*) { return c.WriteFirmwareParameters(kRdPage, 4, 0); },
         {{Cdb("06 09 04 4B 65 53 48 56"), Dir::kOut, 512, 1200}}},
        {"WriteFirmwareParameters TSB", [](auto& c, auto*) { return c.WriteFirmwareParameters(kRdPage, 4, 1); },
         {{Cdb("06 09 04 54 53 42 48 56"), Dir::kOut, 512, 1200}}},
        {"ResetController", [](auto& c, auto*) { return c.ResetController(9); }, {{Cdb("06 B3 09 FF"), Dir::kNone, 0, 10}}},
        {"VendorCmdB7 1", [](auto& c, auto*) { return c.VendorCmdB7(1); },
         {{Cdb("06 B7 00 00 00 00 00 00 00 11"), Dir::kNone, 0, 60}}},
        {"VendorCmdB7 2", [](auto& c, auto*) { return c.VendorCmdB7(2); },
         {{Cdb("06 B7 00 00 00 00 00 00 00 13"), Dir::kNone, 0, 60}}},
        {"VendorCmdB7 3", [](auto& c, auto*) { return c.VendorCmdB7(3); }, {{Cdb("06 B7"), Dir::kNone, 0, 60}}},
        {"SendRawCdb", [](auto& c, auto* b) {
             // Twelve different values, so a dropped, moved or overwritten byte would show in the
             // comparison.
             const std::uint8_t raw[12] = {0xC1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
             return c.SendRawCdb(raw, 1, b, 100, 33);
         },
         {{Cdb("C1 02 03 04 05 06 07 08 09 0A 0B 0C"), Dir::kIn, 100, 33}}},
    };
    CheckRows([this] { return AtLetter(); }, rows);
}

// These commands carry one 512-byte sector each, so a request for several sectors must become a
// list of blocks with rising addresses.
TEST_F(BaseCommands, VendorSectorLoopsSendOneBlockPerSector)
{
    // Here the sector address goes low byte first: 0x1FF is sent as FF 01 and the next sector,
    // 0x200, as 00 02, which proves the carry into the second byte. WriteSectorsVendor multiplies
    // its count by its last argument, so 2 * 2 gives four writes, at 7 to 0x0A.
    // ReadSectorsVendorSlow turns one block into four reads from 0x10. A count of zero sends no
    // command, whereas ReadSectors with zero still sends one.
    const Row rows[] = {
        {"ReadSectorsVendor", [](auto& c, auto* b) { return c.ReadSectorsVendor(0x1FF, 3, b, 0xFF); },
         {{Cdb("FF 06 01 FF FF 01 00 00"), Dir::kIn, 512, 10},
          {Cdb("FF 06 01 FF 00 02 00 00"), Dir::kIn, 512, 10},
          {Cdb("FF 06 01 FF 01 02 00 00"), Dir::kIn, 512, 10}}},
        {"WriteSectorsVendor x2", [](auto& c, auto* b) { return c.WriteSectorsVendor(7, 2, b, 2, 2); },
         {{Cdb("FF 05 01 02 07"), Dir::kOut, 512, 10},
          {Cdb("FF 05 01 02 08"), Dir::kOut, 512, 10},
          {Cdb("FF 05 01 02 09"), Dir::kOut, 512, 10},
          {Cdb("FF 05 01 02 0A"), Dir::kOut, 512, 10}}},
        {"ReadSectorsVendorSlow", [](auto& c, auto* b) { return c.ReadSectorsVendorSlow(5, 0x10, 1, b); },
         {{Cdb("FF 06 01 05 10"), Dir::kIn, 512, 20},
          {Cdb("FF 06 01 05 11"), Dir::kIn, 512, 20},
          {Cdb("FF 06 01 05 12"), Dir::kIn, 512, 20},
          {Cdb("FF 06 01 05 13"), Dir::kIn, 512, 20}}},
        {"ReadSectorsVendor none", [](auto& c, auto* b) { return c.ReadSectorsVendor(0, 0, b, 0); }, {}},
    };
    CheckRows([this] { return AtLetter(); }, rows);
}

TEST_F(BaseCommands, LoopStopsAtTheFirstFailingSector)
{
    const CSCSICommander commander = AtLetter();
    // The index counts from zero, so this fails the third command.
    FailCommand(2, kDeviceFailure);
    std::uint8_t* data = Buffer();
    // Each sector gets its own fill byte, so the data recorded for a command tells which part of
    // the buffer it came from.
    for (int i = 0; i < 4; ++i) std::memset(data + 512 * i, 0x30 + i, 512);
    EXPECT_EQ(commander.WriteSectorsVendor(100, 4, data, 0, 1), kDeviceFailure);
    const auto sent = SentCommands();
    // The failing command is recorded as well, hence three entries and not two.
    ASSERT_EQ(sent.size(), 3u);
    // The third sector is 100 + 2 = 102, which is 0x66.
    EXPECT_EQ(sent[2].cdb, Cdb("FF 05 01 00 66"));
    // Sectors 0 and 1 went before the failing sector 2, each its own 512 bytes; 3 never went.
    const auto written = DataWritten();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0], Bytes(512, 0x30));
    EXPECT_EQ(written[1], Bytes(512, 0x31));
    EXPECT_EQ(written[2], Bytes(512, 0x32));
}

// The same calls as over a letter, but the last number of each sent command is 0 here, even where
// SendRawCdb is given 10. WriteInfoPage also changes its block, from 06 06 01 to FF 09 01, while
// ReadSectorsVendor keeps its bytes.
TEST_F(BaseCommands, HidTargetSendsItsOwnForms)
{
    const Row torm[] = {
        {"ReadSectorsVendor", [](auto& c, auto* b) { return c.ReadSectorsVendor(0x1FF, 1, b, 0xFF); },
         {{Cdb("FF 06 01 FF FF 01 00 00"), Dir::kIn, 512, 0}}},
        {"WriteInfoPage", [](auto& c, auto* b) { return c.WriteInfoPage(b); }, {{Cdb("FF 09 01"), Dir::kOut, 512, 0}}},
        {"SendRawCdb", [](auto& c, auto* b) {
             // The nine bytes not listed are zero-initialized by the language, so the whole
             // 12-byte block is defined.
             const std::uint8_t raw[12] = {0xFF, 0x10, 0x01};
             return c.SendRawCdb(raw, 1, b, 512, 10);
         },
         {{Cdb("FF 10 01"), Dir::kIn, 512, 0}}},
    };
    CheckRows([this] { return AtHid(kTorm); }, torm);

    const CSCSICommander pmap = AtHid(kPmap);
    // Clearing after the target is made leaves only the commands of the call under test in the
    // record.
    ClearSent();
    AnswerIn(Bytes(512, 0x5A));
    // Zeroed beforehand so that the byte just past the 512 copied ones can be checked for being
    // untouched.
    std::uint8_t page[528] = {};
    EXPECT_EQ(pmap.ReadInfoPage("INFO", page), 0u);
    // The four letters of the tag follow the three-byte prefix here, starting at byte 3; in the 06
    // 05 form they start at byte 2.
    EXPECT_EQ(SentCommands(), (std::vector<Sent>{{Cdb("F3 00 82 49 4E 46 4F"), Dir::kIn, 512, 0}}));
    EXPECT_EQ(Bytes(page, page + 512), Bytes(512, 0x5A));
    EXPECT_EQ(page[512], 0) << "512 bytes copied over HID, not 528";
}

// A letter target reads two area blocks with one 4096-byte command. Over HID the same request
// becomes 2 * 4 = 8 reads of 512 bytes, and the area number, absent from the letter's block, is
// sent in byte 3.
TEST_F(BaseCommands, AreaSectorsOverHidAreFourVendorReadsPerBlock)
{
    const CSCSICommander commander = AtHid(kTorm);
    ClearSent();
    EXPECT_EQ(commander.ReadAreaSectors(2, 0x40, 2, Buffer()), 0u);
    const auto sent = SentCommands();
    ASSERT_EQ(sent.size(), 8u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        Bytes cdb = Cdb("FF 06 01 02");
        // Byte 4 can be set although the text names only four bytes, because Cdb returns a longer,
        // padded block. The addresses run from 0x40 to 0x47 without a gap, so the start address
        // itself is not multiplied by four.
        cdb[4] = static_cast<std::uint8_t>(0x40 + i);
        EXPECT_EQ(sent[i], (Sent{cdb, Dir::kIn, 512, 0})) << i;
    }
}

TEST_F(BaseCommands, SwitchedHidInfoPageFormSendsFF0401)
{
    // The form is a static setting of the base class, not of one commander, so it affects every
    // later HID information-page read until it is set back.
    CSCSICommander_Base::SetHidInfoPageForm(CSCSICommander_Base::HidInfoPageForm::kFF_04_01);
    const CSCSICommander commander = AtHid(kTorm);
    ClearSent();
    // Left uninitialized because only the return values and the sent commands are checked, not the
    // page contents.
    std::uint8_t page[528];
    const std::uint32_t result = commander.ReadInfoPage("RD", page);
    const CSCSICommander letter = AtLetter();
    const std::uint32_t scsi = letter.ReadInfoPage("RD\0\0", page);
    // Set back before the results are checked. If the setting stayed switched, tests that expect
    // F3 00 82, or its refusal on a TORM path, would fail when run later in the same process.
    CSCSICommander_Base::SetHidInfoPageForm(CSCSICommander_Base::HidInfoPageForm::kF3_00_82);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(scsi, 0u);
    // Pass-through commands are listed first: the letter's form stays 06 05.
    EXPECT_EQ(SentCommands(), (std::vector<Sent>{{Cdb("06 05 52 44"), Dir::kIn, 528, 10},
                                                 {Cdb("FF 04 01 52 44"), Dir::kIn, 512, 0}}));
}

// A refusal must be decided before anything reaches the device, so each row checks both the return
// code and an empty record. The codes differ by cause: for ReadVendorInfo00 a null buffer gives 1
// and a length of 7, one below the accepted 8, gives 2. RequestSense and InquirySerialNumber
// return 1 for a short length too.
TEST_F(BaseCommands, RefusalsSendNothing)
{
    struct Refusal {
        const char* name;
        // A factory and not a commander, so that each row builds its own target inside the loop,
        // after the row's name is on the trace.
        std::function<CSCSICommander()> target;
        Call call;
        std::uint32_t result;
    };
    const auto letter = [this] { return AtLetter(); };
    const auto hid = [this] { return AtHid(kTorm); };
    // The digit '1' is not a drive letter, which yields a commander without a target.
    const auto none = [] { return CSCSICommander('1', 0); };
    // Static for the same reason as the zeroed page: the captureless row lambda reads it. Only
    // bytes 13 and 35 differ from zero, so the refusal hangs on those two.
    static const auto kBadCount = [] {
        std::array<std::uint8_t, 528> page{};
        page[13] = 0xAD;
        page[35] = 210;
        return page;
    }();
    // Cut to 16 bits, a count of 0x10000 would become 0, and zero is a valid count that sends a
    // command without data. The wrapping WriteSectors row asks for 65535 * 255 * 512 = 8556249600
    // bytes, above the 32-bit limit of 4294967295, though its count alone would fit.
    const Refusal rows[] = {
        {"no target: TestUnitReady", none, [](auto& c, auto* b) { return c.TestUnitReady(b); }, 1},
        {"no target: ReadSectorsVendor", none, [](auto& c, auto* b) { return c.ReadSectorsVendor(0, 1, b, 0); }, 1},
        {"no target: ReadInfoPage", none, [](auto& c, auto* b) { return c.ReadInfoPage(nullptr, b); }, 1},
        {"HID: ReadSectors", hid, [](auto& c, auto* b) { return c.ReadSectors(0, 1, b); }, 1},
        {"HID: WriteSectors", hid, [](auto& c, auto* b) { return c.WriteSectors(0, 1, b, 0, 1); }, 1},
        {"HID: TestUnitReady", hid, [](auto& c, auto* b) { return c.TestUnitReady(b); }, 1},
        {"HID: Inquiry", hid, [](auto& c, auto* b) { return c.Inquiry(b); }, 1},
        {"HID: SendAWCommand", hid, [](auto& c, auto*) { return c.SendAWCommand(); }, 1},
        {"RequestSense 17", letter, [](auto& c, auto* b) { return c.RequestSense(b, 17, 0); }, 1},
        {"RequestSense null", letter, [](auto& c, auto*) { return c.RequestSense(nullptr, 18, 0); }, 1},
        {"InquirySerialNumber 254", letter, [](auto& c, auto* b) { return c.InquirySerialNumber(b, 254); }, 1},
        {"ReadVendorInfo00 null", letter, [](auto& c, auto*) { return c.ReadVendorInfo00(nullptr, 8); }, 1},
        {"ReadVendorInfo00 7", letter, [](auto& c, auto* b) { return c.ReadVendorInfo00(b, 7); }, 2},
        {"ReadVendorInfoA0 7", letter, [](auto& c, auto* b) { return c.ReadVendorInfoA0(b, 7); }, 2},
        {"ReadPageWE 8191", letter, [](auto& c, auto* b) { return c.ReadPageWE(0, b, 8191); }, 2},
        {"ReadPageWE null", letter, [](auto& c, auto*) { return c.ReadPageWE(0, nullptr, 8192); }, 1},
        {"ModeSense10", letter, [](auto& c, auto* b) { return c.ModeSense10(b, 8); }, 1},
        {"ModeSense10 7", letter, [](auto& c, auto* b) { return c.ModeSense10(b, 7); }, 1},
        {"SendRawCdb null", letter, [](auto& c, auto* b) { return c.SendRawCdb(nullptr, 1, b, 8, 10); }, 1},
        // Counts beyond the 16-bit field, and lengths beyond 32 bits, would move fewer blocks.
        {"ReadSectors 65536", letter, [](auto& c, auto* b) { return c.ReadSectors(0, 0x10000, b); }, 1},
        {"ReadSectors10 65536", letter, [](auto& c, auto* b) { return c.ReadSectors10(0, 0x10000, b); }, 1},
        {"WriteSectors10 65536", letter, [](auto& c, auto* b) { return c.WriteSectors10(0, 0x10000, b); }, 1},
        {"WriteSectors wraps", letter, [](auto& c, auto* b) { return c.WriteSectors(0, 0xFFFF, b, 0, 255); }, 1},
        {"ReadAreaSectors 65536", letter, [](auto& c, auto* b) { return c.ReadAreaSectors(0, 0, 0x10000, b); }, 1},
        {"WriteFirmwareParameters count 210", letter,
         [](auto& c, auto*) { return c.WriteFirmwareParameters(kBadCount.data(), 0, 0); }, 1},
        {"WriteFirmwareParameters null", letter, [](auto& c, auto*) { return c.WriteFirmwareParameters(nullptr, 0, 0); },
         1},
    };
    for (const Refusal& row : rows) {
        SCOPED_TRACE(row.name);
        const CSCSICommander commander = row.target();
        ClearSent();
        // The buffer is handed to every row; the null cases ignore it and pass nullptr from inside
        // their lambda.
        EXPECT_EQ(row.call(commander, Buffer()), row.result);
        EXPECT_TRUE(SentCommands().empty());
    }
}

// These calls return 0x7FFFFFFF where the HID rows of RefusalsSendNothing return 1, so callers can
// tell a form the path will not carry from a command the class declines itself.
TEST_F(BaseCommands, SixGroupOnAHidPathIsRefusedByTheTransport)
{
    const CSCSICommander commander = AtHid(kTorm);
    ClearSent();
    EXPECT_EQ(commander.ReadBlock55(Buffer(), 0, 0, 0), 0x7FFFFFFFu);
    // This relies on the default information-page form. With the FF 04 01 form selected, the same
    // kind of read succeeds on a TORM path.
    EXPECT_EQ(commander.ReadInfoPage(nullptr, Buffer()), 0x7FFFFFFFu) << "F3 form on a TORM path";
    EXPECT_TRUE(SentCommands().empty());
}

TEST_F(BaseCommands, DataInIsCopiedOnlyOnSuccess)
{
    const CSCSICommander commander = AtLetter();
    Bytes answer(44);
    // Bytes 1 to 44 all differ, so a shifted or partial copy cannot pass. The size matches the
    // 0x2C bytes that Inquiry requests.
    for (std::size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<std::uint8_t>(i + 1);
    std::uint8_t out[44];

    // A marker fill that the answer does not contain, since its values stop at 44 (0x2C), so any
    // copied byte would show.
    std::memset(out, 0xEE, sizeof out);
    FailCommand(0, kDeviceFailure);
    // The answer is supplied even though the command fails, so an unchanged buffer means the data
    // was withheld and not merely absent.
    AnswerIn(answer);
    EXPECT_EQ(commander.Inquiry(out), kDeviceFailure);
    EXPECT_EQ(Bytes(out, out + 44), Bytes(44, 0xEE));

    AnswerIn(answer);
    // The injected failure applied to command 0 only, so this second Inquiry goes through and
    // overwrites the marker bytes.
    EXPECT_EQ(commander.Inquiry(out), 0u);
    EXPECT_EQ(Bytes(out, out + 44), answer);
}

}  // namespace
}  // namespace cmdtest
