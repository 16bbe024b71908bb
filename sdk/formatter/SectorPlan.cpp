/*
 * Collects the steps of a format in call order and answers questions about them as a whole. Steps
 * of zero sectors are dropped on entry, so a sink is not called for nothing.
 */
#include "sdk/formatter/SectorPlan.h"

#include <algorithm>
#include <utility>

namespace formatter {

void SectorPlan::Write(std::uint32_t first, std::uint32_t count, std::vector<std::uint8_t> head, int failureResult)
{
    if (count == 0) return;
    steps_.push_back({StepKind::Write, first, count, std::move(head), failureResult});
}

void SectorPlan::Zero(std::uint32_t first, std::uint32_t count, int failureResult)
{
    Write(first, count, {}, failureResult);
}

void SectorPlan::Clear(std::uint32_t first, std::uint32_t count, int failureResult)
{
    if (count == 0) return;
    steps_.push_back({StepKind::Clear, first, count, {}, failureResult});
}

bool SectorPlan::WithinTarget(std::uint64_t totalSectors) const
{
    // Clears count as well as writes. End is 64-bit, so a step running past sector 0xFFFFFFFF is
    // not mistaken for a low one. An empty plan passes.
    return std::all_of(steps_.begin(), steps_.end(), [&](const PlanStep& s) { return s.End() <= totalSectors; });
}

std::uint32_t SectorPlan::LargestWrite() const
{
    std::uint32_t largest = 0;
    for (const PlanStep& s : steps_) {
        if (s.kind == StepKind::Write) largest = std::max(largest, s.count);
    }
    return largest;
}

}  // namespace formatter
