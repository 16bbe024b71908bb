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

// Refused: a total of 0, a volume below exFAT's 2048 sectors, or one with no data cluster
// after its metadata. The shift comes from inputs.profile.exFatShift with the alignment
// unit; a shift that would leave no data cluster is not applied.
ExFatPlan PlanExFat(const FormatInputs& inputs);

}  // namespace formatter
