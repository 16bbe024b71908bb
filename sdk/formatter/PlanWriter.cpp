#include "sdk/formatter/PlanWriter.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace formatter {

int WritePlan(const SectorPlan& plan, SectorSink& sink)
{
    // One buffer for every write; bytes past `dirty` are always zero.
    std::vector<std::uint8_t> buffer(std::size_t{plan.LargestWrite()} * kSectorBytes);
    std::size_t dirty = 0;
    for (const PlanStep& step : plan.Steps()) {
        int code = 0;
        if (step.kind == StepKind::Clear) {
            code = sink.ClearSectors(step.first, step.count);
        } else {
            const std::size_t head = std::min(step.head.size(), std::size_t{step.count} * kSectorBytes);
            std::copy_n(step.head.begin(), head, buffer.begin());
            if (dirty > head) std::memset(buffer.data() + head, 0, dirty - head);
            dirty = head;
            code = sink.WriteSectors(step.first, step.count, buffer.data());
        }
        // A failed write ends the format with its code: going on would report an incomplete volume as a success.
        if (code != 0) return step.failureResult != 0 ? step.failureResult : code;
    }
    return 0;
}

}  // namespace formatter
