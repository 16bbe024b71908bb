// What the fingerprint drive's formatter does differently from the shared one: FAT MBRs
// with entry status 0 and a new disk signature per format, FAT16 boot sectors for drive
// 0x80, and exFAT's data area aligned six clusters after the root directory.
#pragma once

#include <cstdint>

#include "sdk/formatter/FormatInputs.h"

namespace f5304 {

// The shift that puts the cluster six clusters after the root directory's on a multiple of
// unit. A shift below 24 sectors would put the FAT inside the boot regions (the shift is
// FatOffset), so whole units are added until it is at least 24; a unit of 0 gives none.
std::uint64_t FpdExFatShift(std::uint64_t rootSector, std::uint32_t unit, std::uint32_t clusterSectors);

// A profile for one format (its disk signature is new each time).
formatter::FormatProfile FpdFormatProfile();

}  // namespace f5304
