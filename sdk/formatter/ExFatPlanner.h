// The exFAT format as a plan: the builder's steps, the alignment shift and the checks that
// the volume fits the target, before anything is written.
#pragma once

#include "sdk/formatter/CExFat.h"
#include "sdk/formatter/FormatInputs.h"
#include "sdk/formatter/SectorPlan.h"

namespace formatter {

struct ExFatPlan {
    int result = kPlanRefused;
    SectorPlan plan;
    ExFatFigures figures;
};

// Refused: a volume below exFAT's 2048 sectors (a total of 0 included; from there on every
// volume has data clusters) or a plan that would leave the target. The shift comes from
// inputs.profile.exFatShift with the alignment unit; one that would leave no data cluster
// is not applied.
ExFatPlan PlanExFat(const FormatInputs& inputs);

}  // namespace formatter
