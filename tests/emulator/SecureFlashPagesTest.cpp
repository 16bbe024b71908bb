// The page fields, memory block and flash block the default bank's secure flash drives
// report from their first run: controller ids and the U32 mark, the flash geometry, the
// production-tool record, the "RD" layout, unit and class, the lock bits, and the 06 56 block.
#include "tests/emulator/FlashFixture.h"

namespace emutest {
namespace {

using platform::DataDirection;

class SecureFlashPages : public FlashFixture {};

TEST_F(SecureFlashPages, TheDrivesReportTheFieldsTheHostReads)
{
    struct Row {
        const char* what;
        const char* serial;
        const char* cdb;
        std::size_t length, at;
        const char* bytes;
    };
    const Row rows[] = {
        {"3111 controller id", k3111, "06 05 00 00 00 00", 528, 382, "22 75"},
        {"3111 U32 mark", k3111, "06 05 00 00 00 00", 528, 397, "0b"},
        {"3100 controller id", k3100, "06 05 00 00 00 00", 528, 382, "23 15"},
        {"5104: neither", k5104, "06 05 00 00 00 00", 528, 382, "00 00"},
        {"5104 U32 mark", k5104, "06 05 00 00 00 00", 528, 397, "00"},
        {"firmware type", k5104, "06 05 00 00 00 00", 528, 154, "01 00"},
        {"geometry, default page", k3111, "06 05 00 00 00 00", 528, 396, "14"},
        {"geometry, INFO", k3111, "06 05 49 4e 46 4f", 528, 396, "14"},
        {"production tool and version", k5104, "06 05 49 4e 46 4f", 528, 219, "0d 00 11 03"},
        {"RD layout marker and unit", k5104, "06 05 52 44 00 00", 528, 0, "a5 00 00 00 00 20"},
        {"RD HID stream unit", k5104, "06 05 52 44 00 00", 528, 75, "08"},
        {"RD firmware class", k5104, "06 05 52 44 00 00", 528, 511, "18"},
        {"RD domain 0 locked", k5104, "06 05 52 44 00 00", 528, 74, "00"},
        {"RD no CD-ROM key", k5104, "06 05 52 44 00 00", 528, 166, "03"},
        {"INFO by FF 04 01", k5104, "ff 04 01 49 4e 46 4f", 512, 219, "0d 00 11 03"},
        {"flash block", k3111, "06 56 00 00", 512, 0, "98 3a 94 93 76 d7"},
        {"flash generation", k3111, "06 56 00 00", 512, 16, "33"},
        {"memory block 8", k5104, "ff 00 00 08 00 00 02 00 00 02 a2", 512, 0, "08 00 00 00 00 00 40 00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes data(row.length);
        ASSERT_EQ(Send(row.serial, 0, Cdb(row.cdb), DataDirection::kIn, data).Code(), 0);
        const Bytes expected = HexBytes(row.bytes);
        EXPECT_EQ(Bytes(data.begin() + static_cast<std::ptrdiff_t>(row.at),
                        data.begin() + static_cast<std::ptrdiff_t>(row.at + expected.size())),
                  expected);
    }
}

}  // namespace
}  // namespace emutest
