// The master boot record in front of the formatted partition.
#pragma once

#include <cstdint>
#include <vector>

namespace formatter {

inline constexpr std::uint32_t kDiskSignature = 0xC3072E18;

struct DiskGeometry {
    std::uint32_t sectorsPerTrack = 0;
    std::uint32_t heads = 0;
};

struct PartitionEntry {
    std::uint8_t status = 0x80;
    std::uint8_t type = 0;
    std::uint32_t firstSector = 0;
    std::uint32_t sectorCount = 0;
};

// The three CHS bytes of sector lba: head; sector in bits 0-5 with cylinder bits 8 and 9 in
// bits 6 and 7; cylinder bits 0-7. Past cylinder 1023: cylinder 1023, the last head and sector.
void PutChs(std::uint8_t* out, std::uint32_t lba, const DiskGeometry& geometry);

// One sector: the boot program, the disk signature at 440, entry 0 at 446 (its CHS values
// from its first and last sector), entries 1 to 3 zero, 55 AA.
std::vector<std::uint8_t> BuildMbrSector(const PartitionEntry& entry, std::uint32_t diskSignature,
                                         const DiskGeometry& geometry);

}  // namespace formatter
