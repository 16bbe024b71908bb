// The 06 09 parameter table built from an "RD" page, whose word count comes from the device.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "sdk/commands/FirmwareParameterTable.h"

namespace {

using Page = std::array<std::uint8_t, sdkcmd::kRdPageSize>;
using Table = std::array<std::uint8_t, sdkcmd::kParameterTableSize>;

void PutLE16(Page& page, std::size_t at, std::uint16_t v)
{
    page[at] = static_cast<std::uint8_t>(v);
    page[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint16_t TableWord(const Table& t, std::size_t at) { return static_cast<std::uint16_t>((t[at] << 8) | t[at + 1]); }

TEST(FirmwareParameterTable, WordsComeFromTheirThreeRegionsInBigEndian)
{
    Page page{};
    page[13] = 0xAD;
    page[35] = 7;
    PutLE16(page, 31, 0x1122);  // word 0
    PutLE16(page, 33, 0x3344);  // word 1
    PutLE16(page, 54, 0x5566);  // word 2 at 50 + 2*2
    PutLE16(page, 56, 0x0000);  // word 3 zero: stays zero
    PutLE16(page, 58, 0x7788);  // word 4
    PutLE16(page, 120, 0x99AA);  // word 5 at 110 + 2*5
    PutLE16(page, 122, 0xBBCC);  // word 6
    PutLE16(page, 124, 0xDDEE);  // word 7: past n, not taken
    Table table;
    table.fill(0xEE);

    ASSERT_EQ(sdkcmd::BuildFirmwareParameterTable(page.data(), table.data()), 0);

    EXPECT_EQ(TableWord(table, 0), 7);
    const std::uint16_t words[] = {0x1122, 0x3344, 0x5566, 0x0000, 0x7788, 0x99AA, 0xBBCC, 0x0000};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(TableWord(table, 2 + 2 * i), words[i]) << "word " << i;
    for (std::size_t at = 18; at < table.size(); ++at) ASSERT_EQ(table[at], 0) << at;
}

TEST(FirmwareParameterTable, OtherPageFormGivesAZeroTableWhateverTheCount)
{
    for (const std::uint8_t form : {0x00, 0xAC, 0xDC, 0xFF}) {
        Page page{};
        page.fill(0x5A);
        page[13] = form;
        page[35] = 255;
        Table table;
        table.fill(0xEE);
        ASSERT_EQ(sdkcmd::BuildFirmwareParameterTable(page.data(), table.data()), 0) << int(form);
        for (const std::uint8_t b : table) ASSERT_EQ(b, 0) << int(form);
    }
}

// Word n-1 lies at 110 + 2(n-1): past 209 words it would come from beyond the 528-byte page.
TEST(FirmwareParameterTable, CountsWhoseWordsLieOutsideThePageAreRefused)
{
    struct Row {
        std::uint8_t form, count;
        int result;
    };
    const Row rows[] = {{0xAD, 209, 0}, {0xDD, 209, 0}, {0xAD, 210, 1}, {0xDD, 255, 1}};
    for (const Row& row : rows) {
        Page page{};
        page[13] = row.form;
        page[35] = row.count;
        PutLE16(page, 526, 0xABCD);  // word 208, the last inside the page
        Table table;
        table.fill(0xEE);
        EXPECT_EQ(sdkcmd::BuildFirmwareParameterTable(page.data(), table.data()), row.result) << int(row.count);
        if (row.result == 0) {
            EXPECT_EQ(TableWord(table, 2 + 2 * 208), 0xABCD);
        } else {
            EXPECT_EQ(table[0], 0xEE) << "a refused table is left as it was";
        }
    }
}

}  // namespace
