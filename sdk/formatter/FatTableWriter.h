// The two FAT copies and the root directory of a laid-out FAT volume, as plan steps.
#pragma once

#include <cstdint>

#include "sdk/formatter/FatLayout.h"
#include "sdk/formatter/FormatInputs.h"
#include "sdk/formatter/SectorPlan.h"
#include "sdk/formatter/VolumeLabel.h"

namespace formatter {

// Both copies start with the type's media entries (FAT32: and the root's end of chain), the
// root directory with the label entry (when the label has one); all else is zero.
//   Plain: everything written, in 64-sector pieces.
//   PlainDeviceClears: each copy and the root cleared by the controller over their sizes
//     rounded up to 64 sectors, then 64 sectors written at each copy and at the root.
//   Secure: the domain cleared from sector 0 through the root directory's end, rounded up to
//     domainUnit (not 0; a failure gives 1), then 64 sectors at each copy (2) and at the root (3).
void WriteFatTables(SectorPlan& plan, const FatFigures& figures, const VolumeLabel& label, FormatPath path,
                    std::uint32_t domainUnit);

// The secure path's clear: sector 0 through the root directory's end, in whole domain units.
std::uint64_t SecureClearSectors(const FatFigures& figures, std::uint32_t domainUnit);

}  // namespace formatter
