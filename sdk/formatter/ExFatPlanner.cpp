#include "sdk/formatter/ExFatPlanner.h"

namespace formatter {
namespace {

constexpr std::uint64_t kMinimumVolumeSectors = 2048;  // 1 MiB

}  // namespace

ExFatPlan PlanExFat(const FormatInputs& inputs)
{
    ExFatPlan out;
    // exFAT defines no volume below 1 MiB; nearer the partition offset the layout's sums would wrap.
    if (inputs.totalSectors < CExFat::kPartitionOffset + kMinimumVolumeSectors) return out;
    CExFat volume;
    volume.Setup(inputs.totalSectors, inputs.label);
    volume.Build();
    const ExFatFigures& built = volume.Figures();
    const std::uint64_t shift = inputs.profile.exFatShift(built.rootSector, inputs.alignmentUnit, built.clusterSectors);
    // A shift that leaves no data cluster would leave no volume: an unaligned one still is.
    if (shift != 0 && volume.ShiftFits(shift)) volume.SetFatOffset(shift);
    volume.WriteVolume(out.plan);
    if (!out.plan.WithinTarget(inputs.totalSectors)) {
        out.plan = {};
        return out;
    }
    out.result = 0;
    out.figures = volume.Figures();
    return out;
}

}  // namespace formatter
