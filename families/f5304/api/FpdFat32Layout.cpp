#include "families/f5304/api/FpdFat32Layout.h"

#include <algorithm>

#include "sdk/formatter/RoundUp.h"

namespace f5304 {
namespace {

constexpr std::uint32_t kHiddenSectors = 8064;
constexpr std::uint32_t kBootCopies = 16;  // the boot sectors at the start and 8 sectors on
constexpr std::uint32_t kLargestReserved = 65535;
constexpr std::uint32_t kSmallUnit = 65536;

// Sectors per cluster by partition size; totals from 0x400001 to 0x3FFFFFF take at least 32.
std::uint32_t ClusterSectorsFor(std::uint64_t part, std::uint32_t total)
{
    std::uint32_t spc = 64;
    if (part < 0x20000) spc = 1;
    else if (part < 0x40000) spc = 2;
    else if (part < 0x80000) spc = 4;
    else if (part < 0x1000000) spc = 8;
    else if (part < 0x2000000) spc = 16;
    else if (part < 0x4000000) spc = 32;
    if (total >= 0x400001 && total <= 0x3FFFFFF) spc = std::max<std::uint32_t>(spc, 32);
    return spc;
}

// The FAT size in sectors, rounded up to 8; the cluster size halved while it leaves 65524
// clusters or fewer.
std::uint64_t SizeFat(std::uint64_t part, std::uint32_t& spc)
{
    for (;;) {
        const std::uint64_t fat = formatter::RoundUp(formatter::ShrinkingFatSize(part - 16, spc, 129, 128), 8);
        if (spc == 1 || part < 2 + fat || (part - 2 - fat) / spc > 65524) return fat;
        spc /= 2;
    }
}

// 8064, or for a unit above 65536 a start that lets the aligned cluster fall on a unit.
std::uint64_t PartitionStart(std::uint32_t total, std::uint32_t unit, std::uint8_t clusterByte)
{
    if (unit <= kSmallUnit) return kHiddenSectors;
    std::uint32_t spc = clusterByte >= 1 && clusterByte <= 128 ? clusterByte : ClusterSectorsFor(total, total);
    const std::uint64_t fat = SizeFat(total, spc);
    const std::uint64_t d = std::uint64_t{unit} * ((unit + 2 * fat + kHiddenSectors + 1) / unit);
    if (d >= kHiddenSectors && d - kHiddenSectors <= 65534) return kHiddenSectors;
    return (d - 2 * fat - 7937) / 128 * 128;
}

}  // namespace

std::optional<formatter::FatFigures> LayOutFpdFat32(std::uint32_t totalSectors, std::uint32_t alignmentUnit,
                                                    std::uint8_t clusterByte, const ReservedCountRule& reservedCount)
{
    const std::uint64_t hidden = PartitionStart(totalSectors, alignmentUnit, clusterByte);
    if (hidden + kBootCopies >= totalSectors) return std::nullopt;
    formatter::FatFigures f;
    f.type = formatter::FatType::Fat32;
    f.hiddenSectors = static_cast<std::uint32_t>(hidden);
    f.partSectors = static_cast<std::uint32_t>(totalSectors - hidden);
    f.geometry.disk = {63, totalSectors <= 65536 ? 2u : 128u};
    f.geometry.cylinders = totalSectors / 63 / f.geometry.disk.heads;
    f.clusterSectors = ClusterSectorsFor(f.partSectors, totalSectors);
    f.fatSectors = static_cast<std::uint32_t>(SizeFat(f.partSectors, f.clusterSectors));

    std::uint64_t reserved = reservedCount(f.fatSectors, f.hiddenSectors, f.clusterSectors);
    if (reserved == 0) reserved = alignmentUnit & 0xFFFF;
    while (reserved != 0 && reserved < kBootCopies && alignmentUnit != 0) reserved += alignmentUnit;
    if (reserved < kBootCopies || reserved > kLargestReserved) return std::nullopt;
    f.reservedSectors = static_cast<std::uint32_t>(reserved);
    f.rootSectors = f.clusterSectors;
    formatter::PlaceRegions(f);
    return formatter::Checked(f);
}

}  // namespace f5304
