// The fingerprint drive's FAT formats as plans. FAT12 and FAT16 are the shared writers with
// this drive's profile; FAT32 is its own: its layout, boot sectors at the partition start and
// again 8 sectors on (BPB_BkBootSec 8), then the MBR and 62 zero sectors. Every path has the
// controller clear the tables' zero areas.
#pragma once

#include <cstdint>

#include "families/f5304/api/FpdFat32Layout.h"
#include "sdk/formatter/FatPlanner.h"

namespace f5304 {

// The type by size; inputs.path is not used. clusterByte and reservedCount serve FAT32 only
// (LayOutFpdFat32). Refused (1, no plan) when the total cannot hold the volume.
formatter::FatPlan PlanFpdFat(const formatter::FormatInputs& inputs, std::uint8_t clusterByte,
                              const ReservedCountRule& reservedCount);

}  // namespace f5304
