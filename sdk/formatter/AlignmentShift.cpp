#include "sdk/formatter/AlignmentShift.h"

#include "sdk/formatter/RoundUp.h"

namespace formatter {

std::uint64_t AlignmentShift(std::uint64_t rootSector, std::uint32_t unit, std::uint32_t clusterSectors)
{
    constexpr std::uint64_t kBootRegions = 24;
    if (unit == 0) return 0;
    // Unsigned: a root that ends past the next multiple gives a huge difference, so one unit.
    std::uint64_t shift = RoundUp(rootSector, unit) - rootSector - clusterSectors;
    if (shift == 0 || shift > unit) shift = unit;
    while (shift < kBootRegions) shift += unit;
    return shift;
}

}  // namespace formatter
