// How far exFAT's FAT and cluster heap move so that its data area starts on an erase unit.
#pragma once

#include <cstdint>

namespace formatter {

// rootSector: the root directory's first sector (counted from the target's sector 0) as the
// builder laid it out; unit and clusterSectors in sectors. The shift (0: none).
using ShiftRule = std::uint64_t (*)(std::uint64_t rootSector, std::uint32_t unit, std::uint32_t clusterSectors);

// The distance from the root directory's end to the next multiple of unit at or after its
// start, which puts the cluster after the root (the first data cluster) on the unit; one
// whole unit when that distance is 0 or negative (the data then stays on the unit only if
// the root's end was on it, or the unit divides the cluster). Whole
// units are added while the shift is below 24: it becomes FatOffset, and the FAT must stay
// out of the boot regions. None for a unit of 0.
std::uint64_t AlignmentShift(std::uint64_t rootSector, std::uint32_t unit, std::uint32_t clusterSectors);

}  // namespace formatter
