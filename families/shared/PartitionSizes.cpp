#include "families/shared/PartitionSizes.h"

namespace {

constexpr std::uint32_t kOk = 0;
constexpr std::uint32_t kNotInTable = 34;

constexpr std::uint8_t kCdromType = 3;
constexpr std::uint8_t kDiskType = 2;
constexpr std::uint32_t kMaxEntries = 8;
constexpr std::uint16_t kCdromLockedBit = 1 << 3;

struct Entry {
    std::uint8_t type;
    std::uint16_t attributes;
    std::uint32_t size;
};

// Entry `number` of the table; the count was checked against the layout before.
Entry At(const std::uint8_t* table, int number)
{
    const std::uint8_t* e = table + 1 + 8 * number;
    return {e[0], static_cast<std::uint16_t>(e[2] | e[3] << 8),
            static_cast<std::uint32_t>(e[4] | e[5] << 8 | e[6] << 16 | static_cast<std::uint32_t>(e[7]) << 24)};
}

// The size of a disk partition at `index` (0 without one); false when its entry is of
// another type.
bool DiskSize(const std::uint8_t* table, int index, std::uint32_t* size)
{
    *size = 0;
    if (index < 0) return true;
    const Entry e = At(table, index);
    if (e.type != kDiskType) return false;
    *size = e.size;
    return true;
}

}  // namespace

std::uint32_t ApplyPartitionTable(const std::uint8_t* table, std::uint32_t layoutCode, const LunLayout& layout,
                                  _TUDVDeviceInfo& info)
{
    // Indexes beyond the table's entries cannot be read, whatever the layout says.
    const auto fits = [&](int index) { return index < static_cast<int>(layout.count); };
    if (table[0] != layout.count || layout.count > kMaxEntries || !fits(layout.cdrom) || !fits(layout.secure) ||
        !fits(layout.publicArea)) {
        return kNotInTable;
    }
    info.dwCDROMSize = 0;
    info.iIsCDROMLocked = 0;
    if (layout.cdrom >= 0) {
        const Entry cd = At(table, layout.cdrom);
        if (cd.type != kCdromType) return kNotInTable;
        info.dwCDROMSize = cd.size;
        info.iIsCDROMLocked = (cd.attributes & kCdromLockedBit) != 0 ? 1 : 0;
    }
    if (layoutCode == kSingleLunLayout) return kOk;
    // The record is packed: its fields are written by value, never through references.
    std::uint32_t secure = 0, publicArea = 0;
    if (!DiskSize(table, layout.secure, &secure) || !DiskSize(table, layout.publicArea, &publicArea)) {
        return kNotInTable;
    }
    info.dwSecureAreaSize = secure;
    info.dwPublicAreaSize = publicArea;
    return kOk;
}
