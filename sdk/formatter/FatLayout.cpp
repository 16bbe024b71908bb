/*
 * Works out where the regions of a FAT volume lie, as sector numbers only. Each layout takes the
 * hidden sectors off the total, picks a cluster size, sizes one FAT copy and sets the reserved
 * count that brings the data to a boundary. PlaceRegions turns those sizes into starts and a
 * cluster count, so it must run after them, and Checked drops a result whose count is out of range
 * for its type.
 */
#include "sdk/formatter/FatLayout.h"

#include <algorithm>

#include "sdk/formatter/RoundUp.h"

namespace formatter {
namespace {

constexpr std::uint32_t kFat12HiddenSectors = 32;
constexpr std::uint32_t kHiddenSectors = 8064;
constexpr std::uint32_t kFixedRootSectors = 32;  // 512 entries of FAT12 and FAT16
constexpr std::uint32_t kFat32MinimumClusters = 65525;

// The smallest power of two, at most 128, that keeps part / spc within limit clusters.
std::uint32_t ClusterSectorsFor(std::uint64_t part, std::uint32_t limit)
{
    const std::uint64_t needed = (part + limit - 1) / limit;
    std::uint32_t spc = 1;
    while (spc < needed && spc < 128) spc *= 2;
    return spc;
}

// Drivers tell the FAT type from the cluster count alone, so a volume outside its range would be
// read with the wrong entry size.
bool InClusterRange(FatType type, std::uint32_t clusters)
{
    switch (type) {
        case FatType::Fat12: return clusters >= 1 && clusters < 4085;
        case FatType::Fat16: return clusters >= 4085 && clusters < 65525;
        case FatType::Fat32: return clusters >= kFat32MinimumClusters && clusters <= 0x0FFFFFF4;
    }
    return false;
}

// totalSectors must exceed hidden, or the unsigned subtraction wraps; each layout tests this
// before calling.
FatFigures Partition(FatType type, std::uint32_t totalSectors, std::uint32_t hidden)
{
    FatFigures f;
    f.type = type;
    f.hiddenSectors = hidden;
    f.partSectors = totalSectors - hidden;
    f.geometry = GetFatGeometry(totalSectors);
    return f;
}

}  // namespace

// extra holds the 2 reserved entries plus entriesPerSector - 1, so that the division rounds up:
// 257 for 256 entries, 129 for 128. With d = 24583, spc = 1 and 256 entries, the size starts at 97
// sectors, falls to 96 and stays there.
std::uint64_t ShrinkingFatSize(std::uint64_t d, std::uint32_t spc, std::uint32_t extra, std::uint32_t entriesPerSector)
{
    std::uint64_t f = ((d + spc - 1) / spc + extra) / entriesPerSector;
    for (int round = 0; round < 10 && d > 2 * f; ++round) {
        const std::uint64_t next = ((d - 2 * f) / spc + extra) / entriesPerSector;
        if (next >= f) break;
        f = next;
    }
    return f;
}

void PlaceRegions(FatFigures& f)
{
    f.fatStart = f.hiddenSectors + f.reservedSectors;
    f.rootStart = f.fatStart + 2 * f.fatSectors;
    // FAT32's root directory is a cluster chain inside the data area, so its sectors are not
    // skipped.
    f.dataStart = f.type == FatType::Fat32 ? f.rootStart : f.rootStart + f.rootSectors;
    const std::uint64_t used = std::uint64_t{f.dataStart} - f.hiddenSectors;
    f.clusterCount = f.partSectors > used ? static_cast<std::uint32_t>((f.partSectors - used) / f.clusterSectors) : 0;
}

std::optional<FatFigures> Checked(const FatFigures& f)
{
    if (!InClusterRange(f.type, f.clusterCount)) return std::nullopt;
    return f;
}

FatType FatTypeFor(std::uint32_t totalSectors)
{
    if (totalSectors >= 4194304) return FatType::Fat32;
    if (totalSectors >= 32680) return FatType::Fat16;
    return FatType::Fat12;
}

std::optional<FatFigures> LayOutFat12(std::uint32_t totalSectors)
{
    if (totalSectors <= kFat12HiddenSectors) return std::nullopt;
    FatFigures f = Partition(FatType::Fat12, totalSectors, kFat12HiddenSectors);
    f.clusterSectors = ClusterSectorsFor(f.partSectors, 4085);
    const std::uint64_t clusters = f.partSectors / f.clusterSectors;
    // An entry takes 12 bits, or 3 half-bytes, and a sector holds 1024 half-bytes: 4080 clusters
    // plus 2 reserved entries need 12246, so 12 sectors.
    f.fatSectors = static_cast<std::uint32_t>(((clusters + 2) * 3 + 1023) / 1024);
    // The data area starts a multiple of 8 sectors into the partition.
    f.reservedSectors = 9 - (32 + 2 * f.fatSectors + 1) % 8;
    f.rootSectors = kFixedRootSectors;
    PlaceRegions(f);
    return Checked(f);
}

std::optional<FatFigures> LayOutFat16(std::uint32_t totalSectors)
{
    if (totalSectors <= kHiddenSectors + 33) return std::nullopt;
    FatFigures f = Partition(FatType::Fat16, totalSectors, kHiddenSectors);
    f.clusterSectors = ClusterSectorsFor(f.partSectors, 65525);
    std::uint64_t fat = RoundUp(ShrinkingFatSize(f.partSectors - 33, f.clusterSectors, 257, 256), 4);
    // Raised to 256, 512 or 1024 sectors (a computed 256 becomes 512).
    if (fat < 256) {
        fat = 256;
    } else if (fat < 512) {
        fat = 512;
    } else if (fat < 1024) {
        fat = 1024;
    }
    f.fatSectors = static_cast<std::uint32_t>(fat);
    // The data area starts a multiple of 32 sectors into the partition.
    f.reservedSectors = 33 - (32 + 2 * f.fatSectors + 1) % 32;
    f.rootSectors = kFixedRootSectors;
    PlaceRegions(f);
    return Checked(f);
}

std::optional<FatFigures> LayOutFat32(std::uint32_t totalSectors, std::uint8_t eraseUnitByte,
                                      std::uint32_t alignmentUnit)
{
    if (totalSectors <= kHiddenSectors + 16) return std::nullopt;
    FatFigures f = Partition(FatType::Fat32, totalSectors, kHiddenSectors);
    f.eraseUnit = GetEraseUnitSectors(eraseUnitByte);
    if (f.partSectors < 0x4000000) {
        f.clusterSectors = std::max<std::uint32_t>(f.eraseUnit, 32);
    } else if (f.partSectors < 0x8000000) {
        f.clusterSectors = std::max<std::uint32_t>(f.eraseUnit, 64);
    } else {
        f.clusterSectors = 128;
    }
    // The cluster count is checked with the final FAT size and reserved count: halving the
    // cluster size until FAT32's minimum holds.
    for (;;) {
        const std::uint64_t fat = ShrinkingFatSize(f.partSectors - 16, f.clusterSectors, 129, 128);
        f.fatSectors = static_cast<std::uint32_t>(RoundUp(fat, 8));
        f.reservedSectors = 16;
        if (alignmentUnit != 0) {
            // Pad the reserved region so that cluster 3, the first after the root, starts on a unit.
            const std::uint64_t x = kHiddenSectors + 16 + 2 * std::uint64_t{f.fatSectors} + f.clusterSectors;
            // With a 1024-sector FAT copy, 32-sector clusters and a unit of 8192, x is 10160 and
            // pad 6224, so cluster 3 starts at sector 16384.
            const std::uint64_t pad = RoundUp(x, alignmentUnit) - x;
            // The limit keeps the reserved count within its 2-byte boot sector field; a larger pad
            // is dropped and the region stays at 16 sectors.
            if (pad < 65520) f.reservedSectors = static_cast<std::uint32_t>(16 + pad);
        }
        f.rootSectors = f.clusterSectors;
        PlaceRegions(f);
        // For a total of 4194304 and an erase unit of 128, 128-sector clusters give at most 32705
        // and 64-sector ones at most 65410, so the loop settles on 32.
        if (f.clusterCount >= kFat32MinimumClusters || f.clusterSectors == 1) break;
        f.clusterSectors /= 2;
    }
    return Checked(f);
}

}  // namespace formatter
