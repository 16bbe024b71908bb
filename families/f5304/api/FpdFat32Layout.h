// Where the fingerprint drive's FAT32 volume puts its regions: its own partition start,
// cluster sizes and FAT size, and a reserved count asked of the drive.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "sdk/formatter/FatLayout.h"

namespace f5304 {

// (FAT size, partition start, sectors per cluster) -> reserved count; 0 when unknown.
using ReservedCountRule = std::function<std::uint32_t(std::uint32_t, std::uint32_t, std::uint32_t)>;

// alignmentUnit: the "RD" page's unit (0 when none); clusterByte: byte 280 of the untagged
// page, the cluster size the partition start is computed with for units above 65536 (when
// 1 to 128). A reserved count of 0 becomes the unit's low 16 bits; one below the 16 sectors
// of the two boot copies gets whole units added (the alignment stays). Nothing when the
// count is then 0 or above 65535, or the total cannot hold the volume.
std::optional<formatter::FatFigures> LayOutFpdFat32(std::uint32_t totalSectors, std::uint32_t alignmentUnit,
                                                    std::uint8_t clusterByte, const ReservedCountRule& reservedCount);

}  // namespace f5304
