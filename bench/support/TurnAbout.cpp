/*
 * Sizes a turn on our side, then times both sides with that same call count and keeps each side's
 * lowest time per call.
 */
#include "bench/support/TurnAbout.h"

#include <algorithm>
#include <chrono>

namespace bench {
namespace {

double Seconds(const std::function<void(std::size_t)>& side, std::size_t calls)
{
    const auto start = std::chrono::steady_clock::now();
    side(calls);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TurnAboutSeconds BestTurnAbout(const std::function<void(std::size_t calls)>& ours,
                               const std::function<void(std::size_t calls)>& peer, int turns, double turnSeconds)
{
    // Doubles until a turn is long enough: at 1 ms a call and 0.1 s wanted, 64 calls fall short
    // and 128 are used.
    std::size_t calls = 1;
    while (Seconds(ours, calls) < turnSeconds) calls *= 2;
    Seconds(peer, calls);
    TurnAboutSeconds best{1e9, 1e9};
    for (int turn = 0; turn < turns; ++turn) {
        best.ours = std::min(best.ours, Seconds(ours, calls) / static_cast<double>(calls));
        best.peer = std::min(best.peer, Seconds(peer, calls) / static_cast<double>(calls));
    }
    return best;
}

}  // namespace bench
