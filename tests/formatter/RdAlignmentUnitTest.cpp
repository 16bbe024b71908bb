// The alignment unit of each "RD" page form.
#include "sdk/formatter/RdAlignmentUnit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

// Every page carries both forms' unit bytes, so a read at the wrong offset gives the other form's
// value instead of passing by luck.
TEST(RdAlignmentUnit, EachPageForm)
{
    struct Case {
        const char* what;
        std::uint8_t type;
        bool extended;      // byte 0xC0 = 0xAA
        // A size that ends inside the unit must give 0: 5 stops after the low byte at 4, and 0x11D
        // stops two bytes into the four at 0x11B.
        std::size_t size;   // the bytes read
        std::uint32_t unit;
    };
    const Case cases[] = {
        {"0xA5: LE16 at 4", 0xA5, false, 528, 0x2000},
        {"0xA5 over HID", 0xA5, false, 512, 0x2000},
        {"0xA5, 0xAA at 0xC0: bytes 0xC1-0xC2 on top", 0xA5, true, 528, 0x00562000},
        {"0xB5: LE32 at 0x11B", 0xB5, false, 528, 0x12345678},
        {"0xB5 ignores the 0xA5 extension", 0xB5, true, 528, 0x12345678},
        {"no known type (a page that could not be read is zero)", 0x00, false, 528, 0},
        {"0xA5 cut before its unit", 0xA5, false, 5, 0},
        {"0xB5 cut before its unit", 0xB5, false, 0x11D, 0},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 528> page{};
        page[0] = c.type;
        // Low byte first, 0x00 then 0x20 reads as 0x2000. With the extension, 0x56 from 0xC1 lands
        // in bits 16 to 23, giving 0x00562000.
        page[4] = 0x00, page[5] = 0x20;
        if (c.extended) page[0xC0] = 0xAA, page[0xC1] = 0x56, page[0xC2] = 0x00;
        page[0x11B] = 0x78, page[0x11C] = 0x56, page[0x11D] = 0x34, page[0x11E] = 0x12;
        EXPECT_EQ(formatter::RdAlignmentUnit(page.data(), c.size), c.unit) << c.what;
    }
    EXPECT_EQ(formatter::RdAlignmentUnit(nullptr, 528), 0u);
}

}  // namespace
