/*
 * Computes the layout of an empty exFAT volume in memory and hands it to a SectorPlan as zero
 * fills and sector writes. Setup picks the cluster size; the build steps then fill figures_ and
 * fat_, from which the Render functions produce the sector buffers. The metadata clusters are
 * taken in turn from cluster 2 up: bitmap, up-case table, root directory. SetFatOffset changes the
 * figures of a finished layout and renders again what depends on them, and WriteVolume only reads
 * the result.
 */
#include "sdk/formatter/CExFat.h"

#include <algorithm>
#include <cstring>

#include "sdk/crypto/ByteOrder.h"
#include "sdk/formatter/BootProgram.h"
#include "sdk/formatter/ExFatChecksum.h"
#include "sdk/formatter/Mbr.h"
#include "sdk/formatter/RoundUp.h"
#include "sdk/formatter/UpcaseTable.h"

namespace formatter {
namespace {

constexpr std::uint32_t kBackupBootRegion = CExFat::kPartitionOffset + CExFat::kBootRegionSectors;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFF;
constexpr std::uint32_t kUpcaseSectors = 12;  // the 5836-byte table in whole sectors
constexpr std::uint64_t kZeroFillPastRoot = 256;
constexpr std::uint32_t kZeroFillPiece = 128;
constexpr DiskGeometry kMbrGeometry{63, 128};

// The shift is the power of two of sectors per cluster: a target of 67108864 sectors (32 GiB) gets
// 8, so 256 sectors or 128 KiB. The later figures divide by the cluster size, so Setup has to run
// before Build.
std::uint8_t SelectClusterShift(std::uint32_t totalSectors)
{
    if (totalSectors < 1048512) return 4;
    if (totalSectors < 33554432) return 6;
    if (totalSectors < 268435456) return 8;
    if (totalSectors < 1073741824) return 9;
    return 10;
}

}  // namespace

std::uint8_t CExFat::Setup(std::uint32_t totalSectors, const VolumeLabel& label)
{
    totalSectors_ = totalSectors;
    figures_ = {};
    figures_.clusterShift = SelectClusterShift(totalSectors);
    figures_.clusterSectors = 1u << figures_.clusterShift;
    label_ = ExFatLabelCharacters(label);
    labelLength_ = label.Size();
    return figures_.clusterShift;
}

void CExFat::Build()
{
    BuildMbr();
    BuildBootRegion();
    BuildBackupBootRegion();
    BuildFat();
    BuildAllocationBitmap();
    BuildUpcaseTable();
    BuildRootDirectory();
}

void CExFat::BuildMbr()
{
    const PartitionEntry entry{0x80, 0x07, kPartitionOffset, totalSectors_ - kPartitionOffset};
    mbr_ = BuildMbrSector(entry, kDiskSignature, kMbrGeometry);
}

void CExFat::BuildBootRegion()
{
    ExFatFigures& f = figures_;
    const std::uint32_t spc = f.clusterSectors;
    f.volumeLength = totalSectors_ > kPartitionOffset ? totalSectors_ - kPartitionOffset : 0;
    // At least 24 sectors keeps the FAT behind both 12-sector boot regions. Clusters of 16 sectors
    // give an offset of 128, clusters of 1024 give 1024.
    f.fatOffset = static_cast<std::uint32_t>(RoundUp(std::max<std::uint32_t>(spc, 24), 128));
    // The FAT's length and the cluster count depend on each other, so the FAT is first sized for
    // the whole volume as if it were all clusters, which can only be too long. For 67100800
    // sectors in 256-sector clusters that is 262112 clusters and 2048 FAT sectors; with the FAT at
    // 256 the heap starts at 2304 and 262103 clusters remain.
    f.fatLength = FatLengthFor(f.volumeLength / spc);
    f.clusterHeapOffset = f.fatOffset + f.fatLength;
    f.clusterCount = f.volumeLength > f.clusterHeapOffset
                         ? static_cast<std::uint32_t>((f.volumeLength - f.clusterHeapOffset) / spc)
                         : 0;
    // The heap stays where the first estimate put it, so a FAT that comes out shorter here leaves
    // a gap before the heap, not an overlap.
    f.fatLength = FatLengthFor(f.clusterCount);
    RenderBootRegions();
}

void CExFat::BuildBackupBootRegion()
{
    backupBootRegion_ = bootRegion_;
}

void CExFat::BuildFat()
{
    // Clearing the entries makes the allocations of a repeated Build start at cluster 2 again.
    // Entries 0 and 1 are reserved by the format and stand for no cluster.
    fat_ = {};
    SetFatEntry(0, 0xFFFFFFF8);
    SetFatEntry(1, kEndOfChain);
    RenderFatAndBitmap();
}

void CExFat::BuildAllocationBitmap()
{
    // One bit per cluster: 262103 clusters take 32763 bytes, which fit one 128 KiB cluster.
    figures_.bitmapBytes = (std::uint64_t{figures_.clusterCount} + 7) / 8;
    figures_.bitmapClusters = ClustersFor(figures_.bitmapBytes);
    figures_.bitmapCluster = AllocChain(figures_.bitmapClusters);
    RenderFatAndBitmap();
}

void CExFat::BuildUpcaseTable()
{
    upcaseTable_.assign(std::size_t{kUpcaseSectors} * kSectorBytes, 0);
    const auto table = UpcaseTable();
    std::copy(table.begin(), table.end(), upcaseTable_.begin());
    figures_.upcaseCluster = AllocChain(ClustersFor(upcaseTable_.size()));
    RenderFatAndBitmap();
}

void CExFat::BuildRootDirectory()
{
    figures_.rootCluster = AllocChain(1);
    PlaceRoot();
    RenderFatAndBitmap();
    RenderRootDirectory();
    // The boot region was first rendered before the root had a cluster, so it is rendered again
    // with rootCluster set, and the backup is copied anew to stay identical.
    RenderBootRegions();
    BuildBackupBootRegion();
}

// Needs a finished Build and a shift that ShiftFits accepted, or the subtraction for the cluster
// count wraps. The heap offset grows by shift on each call, and a shift of 0 would put the FAT on
// the boot sector. With the heap at 2304, a shift of 5248 puts a 2048-sector FAT at 5248 to 7295
// and the heap at 7552.
void CExFat::SetFatOffset(std::uint64_t shift)
{
    ExFatFigures& f = figures_;
    f.shift = shift;
    f.fatOffset = static_cast<std::uint32_t>(shift);
    f.clusterHeapOffset = static_cast<std::uint32_t>(f.clusterHeapOffset + shift);
    f.clusterCount = static_cast<std::uint32_t>((f.volumeLength - f.clusterHeapOffset) / f.clusterSectors);
    f.fatLength = FatLengthFor(f.clusterCount);
    FitBitmapToCount();
    PlaceRoot();
    RenderFatAndBitmap();
    RenderRootDirectory();
    RenderBootRegions();
    BuildBackupBootRegion();
}

// Ask before SetFatOffset, since shift is added to the present heap offset. A count of n covers
// clusters 2 to n + 1, so a count equal to rootCluster leaves exactly one cluster behind the root:
// with the root in 4, four clusters are 2 to 5.
bool CExFat::ShiftFits(std::uint64_t shift) const
{
    const std::uint64_t heap = figures_.clusterHeapOffset + shift;
    if (heap >= figures_.volumeLength) return false;
    return (figures_.volumeLength - heap) / figures_.clusterSectors >= figures_.rootCluster;
}

// The zero fill has to come first, as it covers the places of all the later writes. It also
// supplies the rest of the FAT, the bitmap and the root cluster, of which just the first sector is
// written.
void CExFat::WriteVolume(SectorPlan& plan) const
{
    const auto end = static_cast<std::uint32_t>(figures_.zeroFillEnd);
    std::uint32_t sector = 0;
    for (; end - sector >= kZeroFillPiece; sector += kZeroFillPiece) plan.Zero(sector, kZeroFillPiece);
    // The remainder is below 128 and can be 0, as for an end of 11136, which is 87 whole pieces.
    plan.Zero(sector, end - sector);
    plan.Write(0, 1, mbr_);
    plan.Write(kBackupBootRegion, kBootRegionSectors, backupBootRegion_);
    plan.Write(static_cast<std::uint32_t>(ClusterSector(figures_.bitmapCluster)), 1, bitmapSector_);
    plan.Write(kPartitionOffset + figures_.fatOffset, 1, fatSector_);
    plan.Write(static_cast<std::uint32_t>(ClusterSector(figures_.upcaseCluster)), kUpcaseSectors, upcaseTable_);
    plan.Write(static_cast<std::uint32_t>(figures_.rootSector), 1, rootDirectory_);
    plan.Write(kPartitionOffset, kBootRegionSectors, bootRegion_);
}

// (clusters + 2) entries of 4 bytes in whole sectors, rounded up to whole clusters.
std::uint32_t CExFat::FatLengthFor(std::uint64_t clusters) const
{
    const std::uint64_t sectors = RoundUp((clusters + 2) * 4, kSectorBytes) / kSectorBytes;
    return static_cast<std::uint32_t>(RoundUp(sectors, figures_.clusterSectors));
}

// The whole clusters that hold bytes, at least one.
std::uint32_t CExFat::ClustersFor(std::uint64_t bytes) const
{
    const std::uint64_t clusterBytes = std::uint64_t{figures_.clusterSectors} * kSectorBytes;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, RoundUp(bytes, clusterBytes) / clusterBytes));
}

// The root directory's sector, and the zero fill through 256 sectors past it or the end
// of its cluster, whichever is later, but never past the target: a shift that moves the
// root into the last 256 sectors keeps its alignment with a shorter fill.
// The whole cluster: a root of 512 or 1024 sectors would keep old bytes that read as entries as it grows.
void CExFat::PlaceRoot()
{
    figures_.rootSector = ClusterSector(figures_.rootCluster);
    const std::uint64_t fillEnd =
        figures_.rootSector + std::max<std::uint64_t>(kZeroFillPastRoot, figures_.clusterSectors);
    figures_.zeroFillEnd = std::min<std::uint64_t>(fillEnd, totalSectors_);
}

std::uint64_t CExFat::ClusterSector(std::uint32_t cluster) const
{
    const std::uint64_t heap = kPartitionOffset + std::uint64_t{figures_.clusterHeapOffset};
    // The heap's first cluster is number 2, so cluster must be at least 2 or the subtraction
    // wraps. With a heap offset of 2304 and 256-sector clusters, cluster 4 is at 8064 + 2304 + 512
    // = 10880.
    return heap + std::uint64_t{cluster - 2} * figures_.clusterSectors;
}

// The lowest free cluster among those the first FAT sector maps; 0 when there is none.
std::uint32_t CExFat::AllocCluster()
{
    for (std::uint32_t c = 2; c < kFatEntries; ++c) {
        if (fat_[c] == 0) return c;
    }
    return 0;
}

void CExFat::SetFatEntry(std::uint32_t index, std::uint32_t value)
{
    fat_[index] = value;
}

// clusters clusters chained from the lowest free ones; the first of them.
std::uint32_t CExFat::AllocChain(std::uint32_t clusters)
{
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    for (std::uint32_t i = 0; i < clusters; ++i) {
        const std::uint32_t c = AllocCluster();
        // AllocCluster only finds a free entry; marking it here keeps the next pass from getting
        // the same cluster. A chain of two from cluster 2 ends as entry 2 = 3 and entry 3 = end of
        // chain.
        SetFatEntry(c, kEndOfChain);
        if (last != 0) SetFatEntry(last, c);
        if (first == 0) first = c;
        last = c;
    }
    return first;
}

// After a shift the bitmap covers the final count; a cluster of it that the final count no
// longer needs is freed (it stays a hole before the up-case table).
void CExFat::FitBitmapToCount()
{
    ExFatFigures& f = figures_;
    f.bitmapBytes = (std::uint64_t{f.clusterCount} + 7) / 8;
    // ClustersFor returns at least 1, so the body runs only on a chain of two or more and previous
    // is set by the walk. From chain 2, 3 the tail 3 is freed and 2 becomes the end; the up-case
    // table stays in 4 and the root in 5.
    for (const std::uint32_t needed = ClustersFor(f.bitmapBytes); f.bitmapClusters > needed; --f.bitmapClusters) {
        std::uint32_t c = f.bitmapCluster;
        std::uint32_t previous = 0;
        while (fat_[c] != kEndOfChain) {
            previous = c;
            c = fat_[c];
        }
        SetFatEntry(c, 0);
        SetFatEntry(previous, kEndOfChain);
    }
}

// Renders the main region alone; each caller that changes a field after the first build has to
// copy it to the backup as well.
void CExFat::RenderBootRegions()
{
    const ExFatFigures& f = figures_;
    bootRegion_.assign(std::size_t{kBootRegionSectors} * kSectorBytes, 0);
    std::uint8_t* boot = bootRegion_.data();
    // The short jump lands at 2 + 0x76 = 120, where the boot program is copied below; the two
    // offsets must change together.
    const std::uint8_t jump[] = {0xEB, 0x76, 0x90};
    std::memcpy(boot, jump, sizeof jump);
    std::memcpy(boot + 3, "EXFAT   ", 8);
    PutLE(boot + 64, kPartitionOffset, 8);
    PutLE(boot + 72, f.volumeLength, 8);
    PutLE(boot + 80, f.fatOffset, 4);
    PutLE(boot + 84, f.fatLength, 4);
    PutLE(boot + 88, f.clusterHeapOffset, 4);
    PutLE(boot + 92, f.clusterCount, 4);
    PutLE(boot + 96, f.rootCluster, 4);
    PutLE(boot + 100, kVolumeSerialNumber, 4);
    PutLE(boot + 104, 0x0100, 2);  // revision 1.00
    boot[108] = 9;                 // 512-byte sectors
    boot[109] = f.clusterShift;
    boot[110] = 1;                 // one FAT
    boot[111] = 0x80;              // drive select
    const auto program = NonBootableProgram();
    std::copy(program.begin(), program.end(), boot + 120);
    // Sectors 9 and 10 get no signature and stay zero, but the checksum still covers them. It has
    // to be computed after the last change to sectors 0 to 10.
    for (std::uint32_t s = 0; s < 9; ++s) {  // the boot sector and the eight extended boot sectors
        boot[s * kSectorBytes + 510] = 0x55;
        boot[s * kSectorBytes + 511] = 0xAA;
    }
    // The checksum over sectors 0 to 10, without VolumeFlags and PercentInUse, fills sector 11.
    static constexpr std::size_t kSkipped[] = {106, 107, 112};
    const std::uint32_t checksum = ExFatChecksum({boot, 11 * kSectorBytes}, kSkipped);
    for (std::uint32_t i = 0; i < kSectorBytes / 4; ++i) PutLE(boot + 11 * kSectorBytes + 4 * i, checksum, 4);
}

void CExFat::RenderFatAndBitmap()
{
    fatSector_.assign(kSectorBytes, 0);
    bitmapSector_.assign(kSectorBytes, 0);
    for (std::uint32_t c = 0; c < kFatEntries; ++c) {
        PutLE(&fatSector_[4 * c], fat_[c], 4);
        // The bitmap is derived from the FAT, so the two cannot disagree: a non-zero entry means a
        // used cluster, and cluster c is bit c - 2. Clusters 2, 3 and 4 give 0x07; with 3 freed
        // and 2, 4 and 5 in use it is 0x0D.
        if (c < 2 || fat_[c] == 0) continue;
        bitmapSector_[(c - 2) / 8] |= static_cast<std::uint8_t>(1u << ((c - 2) % 8));
    }
}

void CExFat::RenderRootDirectory()
{
    rootDirectory_.assign(kSectorBytes, 0);
    std::uint8_t* label = rootDirectory_.data();
    // The top bit of an entry type means in use, so an empty label leaves an unused entry of the
    // same type.
    label[0] = labelLength_ != 0 ? 0x83 : 0x03;
    label[1] = static_cast<std::uint8_t>(labelLength_);
    for (std::size_t i = 0; i < label_.size(); ++i) PutLE(label + 2 + 2 * i, label_[i], 2);
    std::uint8_t* bitmap = label + 32;
    bitmap[0] = 0x81;
    PutLE(bitmap + 20, figures_.bitmapCluster, 4);
    PutLE(bitmap + 24, figures_.bitmapBytes, 8);
    std::uint8_t* upcase = label + 64;
    upcase[0] = 0x82;
    PutLE(upcase + 4, kUpcaseTableChecksum, 4);
    PutLE(upcase + 20, figures_.upcaseCluster, 4);
    // The length is the table's own size, without the zero padding that fills its last sector. The
    // zeros after this entry end the directory.
    PutLE(upcase + 24, UpcaseTable().size(), 8);
}

}  // namespace formatter
