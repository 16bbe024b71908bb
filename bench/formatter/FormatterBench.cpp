// formatter_bench: formats sparse image files of 64 MiB, 8 GiB and 128 GiB with the SDK's
// planner and image sink, beside mkfs.exfat and mkfs.fat -F 32 on the same sizes in the same
// run; prints our time and the bytes the image holds afterwards as ratios of the peer's.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "sdk/formatter/ExFatPlanner.h"
#include "sdk/formatter/FatPlanner.h"
#include "sdk/formatter/ImageFileSink.h"
#include "sdk/formatter/PlanWriter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/volume/ToolRun.h"

namespace {

namespace fs = std::filesystem;

const testsupport::TempFolder& Folder()
{
    static const testsupport::TempFolder folder;
    return folder;
}

// A fresh sparse file of the size.
fs::path FreshImage(std::uint64_t bytes)
{
    const fs::path image = Folder().Path() / "bench.img";
    fs::remove(image);
    std::ofstream(image, std::ios::binary).close();
    fs::resize_file(image, bytes);
    return image;
}

double AllocatedBytes(const fs::path& file)
{
    struct stat st {};
    return stat(file.c_str(), &st) == 0 ? static_cast<double>(st.st_blocks) * 512 : 0;
}

enum class Kind { ExFat, Fat32 };

void Ours(benchmark::State& state, Kind kind)
{
    const auto bytes = static_cast<std::uint64_t>(state.range(0)) << 20;
    formatter::FormatInputs in;
    in.totalSectors = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes / 512, 0xFFFFFFFF));
    in.alignmentUnit = 2048;
    in.eraseUnitByte = 0x44;
    in.label = formatter::VolumeLabel::FromText("BENCH");
    double allocated = 0;
    for (auto _ : state) {
        const fs::path image = FreshImage(bytes);
        const formatter::SectorPlan plan =
            kind == Kind::ExFat ? formatter::PlanExFat(in).plan : formatter::PlanFat32(in).plan;
        std::string error;
        auto sink = formatter::ImageFileSink::Open(image, in.totalSectors, 0, &error);
        if (!sink || formatter::WritePlan(plan, *sink) != 0) state.SkipWithError(error.c_str());
        sink.reset();
        allocated = AllocatedBytes(image);
    }
    state.counters["image_bytes"] = allocated;
}

void Mkfs(benchmark::State& state, Kind kind)
{
    const auto bytes = static_cast<std::uint64_t>(state.range(0)) << 20;
    double allocated = 0;
    for (auto _ : state) {
        const fs::path image = FreshImage(bytes);
        const std::vector<std::string> argv = kind == Kind::ExFat
            ? std::vector<std::string>{TOLVANE_MKFS_EXFAT, "-L", "BENCH", image.string()}
            : std::vector<std::string>{TOLVANE_MKFS_FAT, "-F", "32", "-n", "BENCH", image.string()};
        if (volumetest::RunTool(argv).exitStatus != 0) state.SkipWithError("mkfs failed");
        allocated = AllocatedBytes(image);
    }
    state.counters["image_bytes"] = allocated;
}

// MiB: 64 MiB, 8 GiB, 128 GiB.
void Sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(64)->Arg(8 << 10)->Arg(128 << 10)->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(Ours, ExFat, Kind::ExFat)->Apply(Sizes);
BENCHMARK_CAPTURE(Mkfs, ExFat, Kind::ExFat)->Apply(Sizes);
BENCHMARK_CAPTURE(Ours, Fat32, Kind::Fat32)->Apply(Sizes);
BENCHMARK_CAPTURE(Mkfs, Fat32, Kind::Fat32)->Apply(Sizes);

// The console report, keeping each run's time and image bytes for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto bytes = run.counters.find("image_bytes");
            results_[run.benchmark_name()] = {run.GetAdjustedRealTime(),
                                              bytes != run.counters.end() ? bytes->second.value : 0};
        }
    }

    void PrintRatios(const char* what, const char* peer, const std::string& ours, const std::string& theirs) const
    {
        const auto a = results_.find(ours), b = results_.find(theirs);
        if (a == results_.end() || b == results_.end() || b->second.time <= 0 || b->second.bytes <= 0) return;
        std::printf("%s: time %.3f of %s, image bytes %.3f of %s (%.0f against %.0f)\n", what, a->second.time / b->second.time,
                    peer, a->second.bytes / b->second.bytes, peer, a->second.bytes, b->second.bytes);
    }

private:
    struct Result {
        double time;
        double bytes;
    };
    std::map<std::string, Result> results_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const char* size : {"64", "8192", "131072"}) {
        const std::string mib = size;
        reporter.PrintRatios(("exFAT image, " + mib + " MiB").c_str(), "mkfs.exfat", "Ours/ExFat/" + mib, "Mkfs/ExFat/" + mib);
        reporter.PrintRatios(("FAT32 image, " + mib + " MiB").c_str(), "mkfs.fat -F 32", "Ours/Fat32/" + mib, "Mkfs/Fat32/" + mib);
    }
    return 0;
}
