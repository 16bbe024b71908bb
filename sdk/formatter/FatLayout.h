// Where a FAT12, FAT16 or FAT32 volume puts its regions: the computations of the three FAT
// writers, before any sector is built.
#pragma once

#include <cstdint>
#include <optional>

#include "sdk/formatter/FatGeometry.h"

namespace formatter {

enum class FatType : std::uint8_t { Fat12 = 12, Fat16 = 16, Fat32 = 32 };

// Sector numbers count from the target's sector 0.
struct FatFigures {
    FatType type = FatType::Fat12;
    std::uint32_t hiddenSectors = 0;  // the partition's first sector
    std::uint32_t partSectors = 0;
    FatGeometry geometry;
    std::uint32_t eraseUnit = 0;  // FAT32 only
    std::uint32_t clusterSectors = 0;
    std::uint32_t fatSectors = 0;  // one copy
    std::uint32_t reservedSectors = 0;
    std::uint32_t rootSectors = 0;
    std::uint32_t fatStart = 0;
    std::uint32_t rootStart = 0;
    std::uint32_t dataStart = 0;     // cluster 2 (FAT32: the root directory's cluster)
    std::uint32_t clusterCount = 0;  // data clusters
};

// FAT32 from 4194304 sectors on, FAT16 from 32680, FAT12 below; the sizes count the
// hidden sectors in front of the partition.
FatType FatTypeFor(std::uint32_t totalSectors);

// Each: nothing when the total cannot hold a volume of that type (its cluster range, at
// least one data cluster).
std::optional<FatFigures> LayOutFat12(std::uint32_t totalSectors);
std::optional<FatFigures> LayOutFat16(std::uint32_t totalSectors);
// eraseUnitByte: byte 396 of the untagged page; alignmentUnit: the "RD" page's unit, 0 for
// none (then 16 reserved sectors).
std::optional<FatFigures> LayOutFat32(std::uint32_t totalSectors, std::uint8_t eraseUnitByte,
                                      std::uint32_t alignmentUnit);

// The pieces of the layouts that a family's own FAT writer shares.
// FAT16 and FAT32 size: F = (d / spc rounded up + extra) / entriesPerSector, then up to
// ten rounds that recompute it from what the two copies leave, taken while it shrinks.
std::uint64_t ShrinkingFatSize(std::uint64_t d, std::uint32_t spc, std::uint32_t extra, std::uint32_t entriesPerSector);
// The region starts and the data cluster count from the sizes.
void PlaceRegions(FatFigures& figures);
// The figures, when their cluster count lies in the type's range.
std::optional<FatFigures> Checked(const FatFigures& figures);

}  // namespace formatter
