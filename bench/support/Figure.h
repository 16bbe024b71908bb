// The one line a benchmark prints per figure, on standard output, for scripts/bench:
//   "<what>: <ratio> of <peer> (<detail>)"
// The ratio is our speed over the peer's, measured in the same run: 1 is as fast. A
// measure that has no peer prints "<what>: <detail>".
#pragma once

#include <string>

namespace bench {

void PrintFigure(const std::string& what, double ratio, const std::string& peer, const std::string& detail);

void PrintMeasure(const std::string& what, const std::string& detail);

// The figure of our run beside the peer's over the same bytes: the ratio of the times and
// both rates.
void PrintSpeedFigure(const std::string& what, double ourSeconds, double peerSeconds, const std::string& peer,
                      double bytes);

// A rate in bytes per second as text: "1.23 GB/s", "456.7 MB/s".
std::string Rate(double bytesPerSecond);

}  // namespace bench
