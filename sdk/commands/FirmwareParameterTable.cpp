/*
 * Picks little-endian words from three areas of a page and lays them out big-endian behind their
 * count.
 */
#include "sdk/commands/FirmwareParameterTable.h"

#include <cstring>

namespace sdkcmd {

namespace {

std::uint16_t Word(const std::uint8_t* page, unsigned i)
{
    // Word 1 is read at 33, word 2 at 54 and word 5 at 120.
    const std::size_t at = i < 2 ? 31 + 2 * i : i < 5 ? 50 + 2 * i : 110 + 2 * i;
    return static_cast<std::uint16_t>(page[at] | (page[at + 1] << 8));
}

}  // namespace

int BuildFirmwareParameterTable(const std::uint8_t page[kRdPageSize], std::uint8_t table[kParameterTableSize])
{
    const unsigned n = page[35];
    const bool filled = page[13] == 0xAD || page[13] == 0xDD;
    // Word 208 ends at byte 527, the page's last; a 210th word would be read past it.
    if (filled && n > kMaxParameterWords) return 1;
    std::memset(table, 0, kParameterTableSize);
    if (!filled) return 0;
    table[0] = 0;
    table[1] = static_cast<std::uint8_t>(n);
    for (unsigned i = 0; i < n; ++i) {
        const std::uint16_t w = Word(page, i);
        if (w == 0) continue;
        table[2 + 2 * i] = static_cast<std::uint8_t>(w >> 8);
        table[3 + 2 * i] = static_cast<std::uint8_t>(w);
    }
    return 0;
}

}  // namespace sdkcmd
