// The FAT12, FAT16 and FAT32 formats as plans: layout, boot sectors, tables and MBR in the
// order of the writers, before anything is written.
#pragma once

#include "sdk/formatter/FatLayout.h"
#include "sdk/formatter/FormatInputs.h"
#include "sdk/formatter/SectorPlan.h"

namespace formatter {

struct FatPlan {
    int result = kPlanRefused;
    SectorPlan plan;
    FatFigures figures;
};

// The type by size (FatTypeFor), then its writer.
FatPlan PlanFat(const FormatInputs& inputs);

// Plain and device-clear paths: the tables, the reserved region (FAT16: the boot sector and
// one zero sector), then the MBR and 31 zero sectors; a failure returns the sink's code.
// Secure path: the tables (their codes), the MBR and 31 zero sectors, then the whole
// reserved region (1 on failure). Refused: a total that cannot hold the type, a plan that
// leaves the target, or the secure path without a domain unit.
FatPlan PlanFat12(const FormatInputs& inputs);
FatPlan PlanFat16(const FormatInputs& inputs);
FatPlan PlanFat32(const FormatInputs& inputs);

}  // namespace formatter
