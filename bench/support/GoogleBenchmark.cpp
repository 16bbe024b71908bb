/*
 * Wraps one Google Benchmark session: StartInterleaved comes first, then RunOnStandardError, which
 * also shuts the library down.
 */
#include "bench/support/GoogleBenchmark.h"

#include <iostream>
#include <vector>

namespace bench {

bool StartInterleaved(int argc, char** argv)
{
    static std::vector<char*> args;
    // The added flag stands before the caller's, so a caller who passes the same flag with another
    // value has the last word.
    args = {argv[0], const_cast<char*>("--benchmark_enable_random_interleaving=true")};
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

void RunOnStandardError(benchmark::BenchmarkReporter& reporter)
{
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

}  // namespace bench
