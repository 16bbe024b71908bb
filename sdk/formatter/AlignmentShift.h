// How far exFAT's FAT and cluster heap move so that its data area starts on an erase unit.
#pragma once

#include <cstdint>

namespace formatter {

// rootSector: the root directory's first sector (counted from the target's sector 0) as the
// builder laid it out; unit and clusterSectors in sectors. The shift (0: none).
using ShiftRule = std::uint64_t (*)(std::uint64_t rootSector, std::uint32_t unit, std::uint32_t clusterSectors);

// The smallest shift of at least 24 sectors that puts the cluster after the root directory
// (the first data cluster) on a multiple of unit; 24 keeps the FAT out of the boot regions,
// since the shift becomes FatOffset. None for a unit of 0.
std::uint64_t AlignmentShift(std::uint64_t rootSector, std::uint32_t unit, std::uint32_t clusterSectors);

}  // namespace formatter
