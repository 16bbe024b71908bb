// The time a benchmark counts for a run: the best of several turns after a warm-up.
#pragma once

#include <functional>

namespace bench {

// Runs `run` once to warm up, then `turns` times: the shortest of those in seconds. *ok
// becomes false when any run fails.
double BestSeconds(const std::function<bool()>& run, int turns, bool* ok);

}  // namespace bench
