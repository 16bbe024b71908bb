// The fingerprint drive's FAT32 reserved sector count: the reserved region is padded so that
// a data cluster chosen by the controller and its firmware starts on the drive's alignment
// unit, read from its pages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace f5304 {

// The pages the count is computed from, as the drive answered them.
struct ReservedCountPages {
    const std::uint8_t* rd = nullptr;  // the "RD" page
    std::size_t rdSize = 0;            // its bytes read (512 over HID, 528 otherwise)
    const std::uint8_t* untagged = nullptr;  // the untagged information page, 512 bytes or more
    const std::uint8_t* geometry = nullptr;  // the controller's geometry page (06 56), 512 bytes
};

// The "RD" page's unit in sectors: the LE32 at 0x11B when byte 0 is 0xB5; else the LE16 at
// 4, with the LE16 at 0xC1 as its high half when byte 0xC0 is 0xAA.
std::uint32_t FpdRdAlignmentUnit(const std::uint8_t* page, std::size_t size);

// The reserved count that puts the aligned cluster on a multiple of the unit (8192 when the
// page gives 0): cluster 2 + m with m 6 or 8 for the controllers and firmware that need it,
// else cluster 3, the first after the root directory. Between 0 and the unit less one.
std::uint32_t Fat32ReservedCount(const ReservedCountPages& pages, std::uint32_t fatSectors, std::uint32_t hiddenSectors,
                                 std::uint32_t clusterSectors);

}  // namespace f5304
