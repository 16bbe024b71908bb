/*
 * Reads the alignment unit from a raw information page, whose first byte selects the field layout.
 * Each field is read only if size covers it completely, so a short read gives 0 or just the lower
 * half of the unit.
 */
#include "sdk/formatter/RdAlignmentUnit.h"

namespace formatter {
namespace {

constexpr std::uint8_t kTypeShort = 0xA5;
constexpr std::uint8_t kTypeLong = 0xB5;
constexpr std::size_t kExtensionMark = 0xC0;
constexpr std::uint8_t kExtended = 0xAA;
constexpr std::size_t kLongUnit = 0x11B;

std::uint32_t Le(const std::uint8_t* bytes, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

}  // namespace

std::uint32_t RdAlignmentUnit(const std::uint8_t* page, std::size_t size)
{
    if (page == nullptr || size == 0) return 0;
    if (page[0] == kTypeShort && size >= 6) {
        // Bytes 00 08 give 2048 sectors; an extension of 01 00 raises that to 0x10800, or 67584.
        std::uint32_t unit = Le(page + 4, 2);
        if (size >= kExtensionMark + 3 && page[kExtensionMark] == kExtended) {
            unit |= Le(page + kExtensionMark + 1, 2) << 16;
        }
        return unit;
    }
    if (page[0] == kTypeLong && size >= kLongUnit + 4) return Le(page + kLongUnit, 4);
    return 0;
}

}  // namespace formatter
