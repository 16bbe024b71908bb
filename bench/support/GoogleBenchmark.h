// The start and run every Google Benchmark program here shares.
#pragma once

#include <benchmark/benchmark.h>

namespace bench {

// Initialises Google Benchmark with its rows interleaved at random, so that our row and its
// peer's meet the machine in the same states; the caller's own flags follow. False on a flag
// it does not know.
bool StartInterleaved(int argc, char** argv);

// Runs every registered row through reporter, its report on standard error: standard output
// carries only the figure lines.
void RunOnStandardError(benchmark::BenchmarkReporter& reporter);

}  // namespace bench
