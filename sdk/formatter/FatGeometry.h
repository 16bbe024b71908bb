// The disk geometry that FAT volumes record, and the flash erase unit that sizes FAT32
// clusters.
#pragma once

#include <cstdint>

#include "sdk/formatter/Mbr.h"

namespace formatter {

struct FatGeometry {
    DiskGeometry disk;  // 32 sectors per track; 16 heads, or 2 for totals up to 65536
    std::uint32_t cylinders = 0;
};

FatGeometry GetFatGeometry(std::uint32_t totalSectors);

// Sectors, 4 to 128, from byte 396 of the untagged information page: the low nibble picks
// a base of 16, 32, 64 or 128 sectors, the high nibble divides it by 4, 2 or 1.
std::uint32_t GetEraseUnitSectors(std::uint8_t geometryByte);

}  // namespace formatter
