/*
 * Times a callable by the steady clock, which changes of the system time do not move.
 */
#include "bench/support/BestTime.h"

#include <algorithm>
#include <chrono>

namespace bench {

double BestSeconds(const std::function<bool()>& run, int turns, bool* ok)
{
    // Stays 1e9 when turns is 0. Failed runs are timed too.
    double best = 1e9;
    for (int turn = 0; turn <= turns; ++turn) {
        const auto start = std::chrono::steady_clock::now();
        *ok = run() && *ok;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (turn > 0) best = std::min(best, s);
    }
    return best;
}

}  // namespace bench
