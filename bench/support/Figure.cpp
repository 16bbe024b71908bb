/*
 * Formats results as single lines, each flushed at once so that it is not held back in the buffer
 * when output goes to a pipe.
 */
#include "bench/support/Figure.h"

#include <cstdio>

namespace bench {

void PrintFigure(const std::string& what, double ratio, const std::string& peer, const std::string& detail)
{
    std::printf("%s: %.3f of %s (%s)\n", what.c_str(), ratio, peer.c_str(), detail.c_str());
    std::fflush(stdout);
}

void PrintMeasure(const std::string& what, const std::string& detail)
{
    std::printf("%s: %s\n", what.c_str(), detail.c_str());
    std::fflush(stdout);
}

void PrintSpeedFigure(const std::string& what, double ourSeconds, double peerSeconds, const std::string& peer,
                      double bytes)
{
    // Over equal bytes the speed ratio is the inverse of the time ratio: 2 s for ours against 1 s
    // for the peer prints 0.500.
    PrintFigure(what, peerSeconds / ourSeconds, peer, Rate(bytes / ourSeconds) + " against " + Rate(bytes / peerSeconds));
}

std::string Rate(double bytesPerSecond)
{
    char text[32];
    // Units are decimal, so 1.5e9 gives "1.50 GB/s" and 2.5e8 gives "250.0 MB/s".
    if (bytesPerSecond >= 1e9) {
        std::snprintf(text, sizeof text, "%.2f GB/s", bytesPerSecond / 1e9);
    } else {
        std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / 1e6);
    }
    return text;
}

}  // namespace bench
