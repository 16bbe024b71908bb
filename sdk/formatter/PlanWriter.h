// Replays a plan through a sink, in order, and stops at the first step that fails.
#pragma once

#include "sdk/formatter/SectorPlan.h"
#include "sdk/formatter/SectorSink.h"

namespace formatter {

// 0 when every step succeeded; otherwise the failing step's result (its failureResult, or
// the sink's code when that is 0). Nothing after a failing step reaches the sink.
int WritePlan(const SectorPlan& plan, SectorSink& sink);

}  // namespace formatter
