// Lays out an empty exFAT volume behind an MBR, one structure per build step, and turns it
// into the writes of a plan. The volume's partition starts 8064 sectors into the target.
//
//   CExFat volume;
//   volume.Setup(total, label);
//   volume.Build();                         // the Build steps, in their order
//   volume.SetFatOffset(shift);             // optional, once
//   volume.WriteVolume(plan);
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sdk/formatter/SectorPlan.h"
#include "sdk/formatter/VolumeLabel.h"

namespace formatter {

// The boot sector's fields and where the builder put things; sectors count from the target's
// sector 0 unless a field of the boot sector counts from the partition.
struct ExFatFigures {
    std::uint8_t clusterShift = 0;
    std::uint32_t clusterSectors = 0;
    std::uint64_t volumeLength = 0;       // from here on: boot sector fields
    std::uint32_t fatOffset = 0;
    std::uint32_t fatLength = 0;
    std::uint32_t clusterHeapOffset = 0;
    std::uint32_t clusterCount = 0;
    std::uint32_t bitmapCluster = 0;      // from here on: the metadata clusters
    std::uint32_t bitmapClusters = 0;
    std::uint64_t bitmapBytes = 0;        // the bitmap entry's DataLength
    std::uint32_t upcaseCluster = 0;
    std::uint32_t rootCluster = 0;
    std::uint64_t rootSector = 0;         // the root directory's first sector
    std::uint64_t shift = 0;              // the alignment shift applied; 0: none
    std::uint64_t zeroFillEnd = 0;        // sectors 0 up to this one are zeroed first
};

class CExFat {
public:
    static constexpr std::uint32_t kPartitionOffset = 8064;
    static constexpr std::uint32_t kBootRegionSectors = 12;
    static constexpr std::uint32_t kVolumeSerialNumber = 0x6474DBFC;

    CExFat() = default;

    // Stores the target's size and label and selects the cluster shift, which it returns.
    std::uint8_t Setup(std::uint32_t totalSectors, const VolumeLabel& label);
    // The build steps below in this order: later ones read what earlier ones laid out.
    void Build();
    void BuildMbr();
    void BuildBootRegion();
    void BuildBackupBootRegion();
    void BuildFat();
    void BuildAllocationBitmap();
    void BuildUpcaseTable();
    void BuildRootDirectory();
    // Moves the FAT to FatOffset = shift and the cluster heap up by shift; the clusters keep
    // their numbers, the count shrinks to what still fits.
    void SetFatOffset(std::uint64_t shift);
    // The zero fill of sectors 0 to zeroFillEnd in 128-sector writes, the MBR, the backup boot
    // region, the bitmap's, the FAT's and the root's first sectors, the up-case table and, last,
    // the main boot region (a volume interrupted before it is not recognised as exFAT).
    void WriteVolume(SectorPlan& plan) const;

    const ExFatFigures& Figures() const { return figures_; }
    // The shift leaves at least one data cluster after the metadata.
    bool ShiftFits(std::uint64_t shift) const;

private:
    static constexpr std::size_t kFatEntries = kSectorBytes / 4;

    std::uint32_t FatLengthFor(std::uint64_t clusters) const;
    std::uint32_t ClustersFor(std::uint64_t bytes) const;
    std::uint64_t ClusterSector(std::uint32_t cluster) const;
    void PlaceRoot();
    std::uint32_t AllocCluster();
    void SetFatEntry(std::uint32_t index, std::uint32_t value);
    std::uint32_t AllocChain(std::uint32_t clusters);
    void FitBitmapToCount();
    void RenderBootRegions();
    void RenderFatAndBitmap();
    void RenderRootDirectory();

    std::uint32_t totalSectors_ = 0;
    ExFatFigures figures_;
    std::array<char16_t, VolumeLabel::kMaxBytes> label_{};
    std::size_t labelLength_ = 0;
    std::array<std::uint32_t, kFatEntries> fat_{};  // the first FAT sector's entries

    std::vector<std::uint8_t> mbr_;
    std::vector<std::uint8_t> bootRegion_;
    std::vector<std::uint8_t> backupBootRegion_;
    std::vector<std::uint8_t> fatSector_;
    std::vector<std::uint8_t> bitmapSector_;
    std::vector<std::uint8_t> upcaseTable_;
    std::vector<std::uint8_t> rootDirectory_;
};

}  // namespace formatter
