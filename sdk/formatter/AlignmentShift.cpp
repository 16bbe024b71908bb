#include "sdk/formatter/AlignmentShift.h"

namespace formatter {

std::uint64_t AlignmentShift(std::uint64_t rootSector, std::uint32_t unit, std::uint32_t clusterSectors)
{
    constexpr std::uint64_t kBootRegions = 24;
    if (unit == 0) return 0;
    std::uint64_t shift = (unit - (rootSector + clusterSectors) % unit) % unit;
    while (shift < kBootRegions) shift += unit;
    return shift;
}

}  // namespace formatter
