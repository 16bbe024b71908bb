/*
 * Answers whether a size fits by running the exFAT planner with the default profile and keeping
 * only its result.
 */
#include "sdk/formatter/ExFatFits.h"

#include "sdk/formatter/DevicePages.h"
#include "sdk/formatter/ExFatPlanner.h"

namespace formatter {

bool ExFatFits(const CUDVDevice_Base& device, std::uint32_t totalSectors)
{
    FormatInputs inputs;
    inputs.totalSectors = totalSectors;
    inputs.alignmentUnit = ReadRdAlignmentUnit(device);
    return PlanExFat(inputs).result == 0;
}

}  // namespace formatter
