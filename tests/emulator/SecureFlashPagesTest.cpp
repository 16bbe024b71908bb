// The page fields, memory block and flash block the default bank's secure flash drives
// report from their first run: controller ids and the U32 mark, the flash geometry, the
// production-tool record, the "RD" layout, unit and class, the lock bits, and the 06 56 block.
#include "tests/emulator/FlashFixture.h"

namespace emutest {
namespace {

using platform::DataDirection;

// Reads vendor pages from emulated flash drives and compares chosen bytes at fixed offsets with
// the expected hex text. One test uses the default bank and covers several commands; the other
// starts a bank of four drives that differ in their alignment settings and follows those settings
// into the "RD" page. Both are table driven: a row names the drive and the place, the loop sends
// the command with a new buffer, and only the listed bytes are compared, so the rest of a page may
// change without failing here.
class SecureFlashPages : public FlashFixture {};

TEST_F(SecureFlashPages, TheDrivesReportTheFieldsTheHostReads)
{
    // length is the size of the transfer, and `at` plus the number of bytes listed must stay
    // within it, since the slice below is taken without a check.
    struct Row {
        const char* what;
        const char* serial;
        const char* cdb;
        std::size_t length, at;
        const char* bytes;
    };
    // The last four CDB bytes select a page by its ASCII name: 49 4e 46 4f is INFO, and 52 44
    // followed by two zeros is RD. The INFO page is read through two commands, and both must give
    // the same four bytes at 219. In the RD row the unit is the last two bytes, low byte first: 00
    // 20 is 0x2000, or 8192.
    const Row rows[] = {
        {"3111 controller id", k3111, "06 05 00 00 00 00", 528, 382, "23 15"},
        {"3111 U32 mark", k3111, "06 05 00 00 00 00", 528, 397, "0b"},
        {"3100 controller id", k3100, "06 05 00 00 00 00", 528, 382, "22 75"},
        {"5104: neither", k5104, "06 05 00 00 00 00", 528, 382, "00 00"},
        {"5304 U32 mark", k5304, "06 05 00 00 00 00", 528, 397, "00"},
        {"firmware type", k5104, "06 05 00 00 00 00", 528, 154, "ff 03"},
        {"fingerprint firmware type", k5304, "06 05 00 00 00 00", 528, 154, "ff 0c"},
        {"geometry, default page", k3111, "06 05 00 00 00 00", 528, 396, "14"},
        {"geometry, INFO", k3111, "06 05 49 4e 46 4f", 528, 396, "14"},
        {"production tool and version", k5104, "06 05 49 4e 46 4f", 528, 219, "0d 00 11 03"},
        {"RD layout marker and unit", k5104, "06 05 52 44 00 00", 528, 0, "a5 00 00 00 00 20"},
        {"RD HID stream unit", k5104, "06 05 52 44 00 00", 528, 75, "08"},
        {"RD firmware class", k5104, "06 05 52 44 00 00", 528, 511, "18"},
        {"RD domain 0 locked", k5104, "06 05 52 44 00 00", 528, 74, "00"},
        {"RD no CD-ROM key", k5304, "06 05 52 44 00 00", 528, 166, "03"},
        {"INFO by FF 04 01", k5104, "ff 04 01 49 4e 46 4f", 512, 219, "0d 00 11 03"},
        {"flash block", k3111, "06 56 00 00", 512, 0, "98 3a 94 93 76 d7"},
        {"flash generation", k3111, "06 56 00 00", 512, 16, "33"},
        {"memory block 8", k5104, "ff 00 00 08 00 00 02 00 00 02 a2", 512, 0, "08 00 00 00 00 00 40 00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new buffer for each row keeps bytes of the previous page from satisfying this one.
        Bytes data(row.length);
        ASSERT_EQ(Send(row.serial, 0, Cdb(row.cdb), DataDirection::kIn, data).Code(), 0);
        const Bytes expected = HexBytes(row.bytes);
        EXPECT_EQ(Bytes(data.begin() + static_cast<std::ptrdiff_t>(row.at),
                        data.begin() + static_cast<std::ptrdiff_t>(row.at + expected.size())),
                  expected);
    }
}

// A 5104 of the secure family whose "RD" page and flash geometry the bank sets.
nlohmann::json AlignedDrive(const char* serial, nlohmann::json model)
{
    // Set on the function's own copy, so every drive made here gets this command set whatever the
    // caller's model says.
    model["commandSet"] = "ff03";
    return {{"serial", serial},
            {"productId", "0x5104"},
            {"family", "secure-flash"},
            {"luns", {{{"type", "disk"}, {"letter", "H"}, {"sectors", 1024}}}},
            {"model", model}};
}

TEST_F(SecureFlashPages, TheRdPageCarriesTheAlignmentUnitInEachForm)
{
    // The first two drives name no alignmentForm and are expected to use the 0xA5 marker. Only
    // ALIGNA5 sets a geometry, which the loop at the end reads.
    StartOn(EmulatorProcess::Options::WithBank(
        {{"drives",
          {AlignedDrive("ALIGNA5", {{"alignmentUnit", 2048}, {"geometry", "0x4C"}}),
           AlignedDrive("ALIGNAA", {{"alignmentUnit", "0x01020800"}}),
           AlignedDrive("ALIGNB5", {{"alignmentUnit", "0x00012000"}, {"alignmentForm", "b5"}}),
           AlignedDrive("ALIGNNO", {{"alignmentUnit", 2048}, {"alignmentForm", "none"}})}}}));
    struct Row {
        const char* what;
        const char* serial;
        std::size_t at;
        const char* bytes;
    };
    // 2048 is 0x0800 and fits in 16 bits, so 00 08 at offset 4 is enough and 0xC0 stays zero.
    // 0x01020800 does not fit: its low half gives the same 00 08, and its high half 0x0102 follows
    // the 0xAA marker as 02 01. The 0xB5 form keeps all 32 bits together, so 0x00012000 reads 00
    // 20 01 00.
    const Row rows[] = {
        {"0xA5: the unit LE16 at 4", "ALIGNA5", 0, "a5 00 00 00 00 08"},
        {"0xA5: nothing at 0xC0", "ALIGNA5", 0xC0, "00 00 00"},
        {"0xA5 with 0xAA: low half at 4", "ALIGNAA", 0, "a5 00 00 00 00 08"},
        {"0xA5 with 0xAA: bits 16-31 at 0xC1", "ALIGNAA", 0xC0, "aa 02 01"},
        {"0xB5: the unit LE32 at 0x11B", "ALIGNB5", 0x11B, "00 20 01 00"},
        {"0xB5: marker, nothing at 4", "ALIGNB5", 0, "b5 00 00 00 00 00"},
        {"no form: no marker, no unit", "ALIGNNO", 0, "00 00 00 00 00 00"},
        {"no form: nothing at 0x11B", "ALIGNNO", 0x11B, "00 00 00 00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes data(528);
        ASSERT_EQ(Send(row.serial, 0, Cdb("06 05 52 44 00 00"), DataDirection::kIn, data).Code(), 0);
        const Bytes expected = HexBytes(row.bytes);
        EXPECT_EQ(Lower(Bytes(data.begin() + static_cast<std::ptrdiff_t>(row.at),
                              data.begin() + static_cast<std::ptrdiff_t>(row.at + expected.size()))),
                  Lower(expected));
    }
    // The geometry byte sits at the same offset in the default page and in INFO, so one setting in
    // the bank has to show up in both.
    for (const char* page : {"06 05 00 00 00 00", "06 05 49 4e 46 4f"}) {
        Bytes data(528);
        ASSERT_EQ(Send("ALIGNA5", 0, Cdb(page), DataDirection::kIn, data).Code(), 0);
        EXPECT_EQ(data[396], 0x4C) << page << ": the bank's geometry byte";
    }
}

}  // namespace
}  // namespace emutest
