/*
 * Formats a target as exFAT in two stages: a plan built in memory, then its replay through a sink.
 * The constructor alone decides which sink that is, so Format runs the same way for plain and
 * secure drives.
 */
#include "sdk/formatter/CMyExFat.h"

#include "sdk/formatter/DeviceSinks.h"
#include "sdk/formatter/ExFatPlanner.h"
#include "sdk/formatter/PlanWriter.h"

namespace formatter {

// The sink keeps a reference to device, so device must outlive this object.
CMyExFat::CMyExFat(const CSCSICommander_Base& device, std::uint8_t area)
    : sink_(std::make_unique<VendorSink>(device, area))
{
}

// exFAT's plan makes no clears, so the secure sink needs no domain unit here.
CMyExFat::CMyExFat(const CUDVDevice_U32& device, std::uint8_t* session, std::uint16_t accessUnit)
    : sink_(std::make_unique<SecureSink>(device, session, accessUnit, 0))
{
}

CMyExFat::~CMyExFat() = default;

int CMyExFat::Format(std::uint32_t totalSectors, const VolumeLabel& label, std::uint32_t alignmentUnit,
                     const FormatProfile& profile)
{
    FormatInputs inputs;
    inputs.totalSectors = totalSectors;
    inputs.label = label;
    inputs.alignmentUnit = alignmentUnit;
    inputs.profile = profile;
    const ExFatPlan planned = PlanExFat(inputs);
    if (planned.result != 0) return planned.result;
    return WritePlan(planned.plan, *sink_);
}

}  // namespace formatter
