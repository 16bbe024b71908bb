/*
 * Supplies the per-drive settings the shared formatter works from, including a callback that
 * shifts the exFAT regions for alignment.
 */
#include "families/f5304/api/FpdFormatProfile.h"

#include "sdk/formatter/RoundUp.h"
#include "sdk/formatter/VolumeId.h"

namespace f5304 {
namespace {

constexpr std::uint64_t kBootRegions = 24;
constexpr std::uint64_t kAlignedCluster = 6;

}  // namespace

std::uint64_t FpdExFatShift(std::uint64_t rootSector, std::uint32_t unit, std::uint32_t clusterSectors)
{
    // With a unit of 0 the loop below could never reach 24.
    if (unit == 0) return 0;
    const std::uint64_t aligned = rootSector + kAlignedCluster * clusterSectors;
    // For rootSector 1000, 8 sectors per cluster and unit 16, aligned is 1048 and the shift 8; one
    // more unit makes it 24, and 1072 is still a multiple of 16.
    std::uint64_t shift = formatter::RoundUp(aligned, unit) - aligned;
    while (shift < kBootRegions) shift += unit;
    return shift;
}

formatter::FormatProfile FpdFormatProfile()
{
    formatter::FormatProfile profile;
    profile.fatMbrStatus = 0;
    profile.fatDiskSignature = formatter::NewFatVolumeId();
    profile.fat16DriveNumber = 0x80;
    profile.exFatShift = FpdExFatShift;
    return profile;
}

}  // namespace f5304
