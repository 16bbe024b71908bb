// Our side and its peer's timed turn about (ours, the peer's, ours...), so that whatever
// the machine does meanwhile (other load, the clock) slows both alike, and each side's best
// turn counts: a figure never gains from a peer's unlucky turn.
#pragma once

#include <cstddef>
#include <functional>

namespace bench {

struct TurnAboutSeconds {
    double ours = 0;  // seconds per call, the best turn's
    double peer = 0;
};

// Each side makes `calls` calls of its work per invocation. The number of calls per turn is
// found from our side first, so that a turn lasts at least turnSeconds; after one warm-up
// turn of each, `turns` turns of each follow, alternating.
TurnAboutSeconds BestTurnAbout(const std::function<void(std::size_t calls)>& ours,
                               const std::function<void(std::size_t calls)>& peer, int turns, double turnSeconds);

}  // namespace bench
