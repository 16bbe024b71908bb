// formatter_bench: formats fresh sparse image files of 64 MiB, 8 GiB and 128 GiB with the
// SDK's planner and image sink, and with mkfs.exfat and mkfs.fat -F 32 on the same sizes in
// the same run; and a 64 MiB LUN of an emulated drive by the device format's vendor sector
// writes, beside mkfs.exfat on that LUN's node. Two figures a row: our speed over the
// tool's (the best run of each), and the bytes the tool's image holds afterwards over ours
// (more than 1: ours holds fewer). The tools' times include starting their process, as a
// format by the tool would.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/Figure.h"
#include "bench/support/GoogleBenchmark.h"
#include "sdk/commands/CommandContext.h"
#include "sdk/formatter/DeviceFormat.h"
#include "sdk/formatter/ExFatPlanner.h"
#include "sdk/formatter/FatPlanner.h"
#include "sdk/formatter/ImageFileSink.h"
#include "sdk/formatter/PlanWriter.h"
#include "sdk/services/CUDVDevice.h"
#include "tests/sdk/services/FlashBank.h"
#include "tests/support/TempFolder.h"
#include "tests/support/emulator/EmulatorProcess.h"
#include "tests/support/volume/ToolRun.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRepetitions = 3;

enum class Kind { ExFat, Fat32, ExFatOnDrive };

constexpr const char* kDrive = "VDXFMTB100000001";
constexpr std::uint32_t kLunSectors = 131072;  // 64 MiB
constexpr std::uint32_t kDiskArea = 1;         // the disk LUN, behind the CD-ROM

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

// The emulated drive, started at the first use: a 5104-like drive whose disk LUN is on H.
// Its LUN's node is the LUN's image file; empty when the emulator did not start.
fs::path LunNode()
{
    static std::unique_ptr<emutest::EmulatorProcess> emulator;
    static fs::path node;
    if (emulator) return node;
    const auto bank = servicestest::Bank({servicestest::FlashDrive(
        kDrive, "0x5104", "ff03", {{"cdrom", "G"}, {"disk", "H", kLunSectors}}, servicestest::kFf03Signature)});
    std::string error;
    emulator = emutest::EmulatorProcess::Start(emutest::EmulatorProcess::Options::WithBank(bank), &error);
    if (!emulator) return {};
    emulator->ExportEnvironment();
    const auto context = CommandContext::Current(&error);
    platform::Topology topology;
    if (!context || context->Devices().Topology().Snapshot(topology) != 0) return {};
    for (const platform::Volume& v : topology.volumes) {
        if (v.letter == 'H') node = v.node;
    }
    return node;
}

// The LUN emptied: every sector a hole again.
bool FreshLun(const fs::path& node)
{
    std::error_code error;
    fs::resize_file(node, 0, error);
    if (!error) fs::resize_file(node, std::uint64_t{kLunSectors} * 512, error);
    return !error;
}

double HeldBytes(const fs::path& file)
{
    struct stat st {};
    return stat(file.c_str(), &st) == 0 ? static_cast<double>(st.st_blocks) * 512 : 0;
}

void OursOnDrive(benchmark::State& state)
{
    const fs::path node = LunNode();
    if (node.empty()) {
        state.SkipWithError("the emulated drive did not start");
        return;
    }
    const CUDVDevice device('H', kNoHandle);
    for (auto _ : state) {
        if (!FreshLun(node) || formatter::FormatExFatPlain(device, kLunSectors, kDiskArea, "BENCH") != 0) {
            state.SkipWithError("the LUN was not formatted");
        }
        state.counters["held"] = HeldBytes(node);
    }
}

void Ours(benchmark::State& state, Kind kind, std::uint64_t bytes)
{
    if (kind == Kind::ExFatOnDrive) {
        OursOnDrive(state);
        return;
    }
    formatter::FormatInputs in;
    in.totalSectors = static_cast<std::uint32_t>(bytes / 512);
    in.alignmentUnit = 2048;
    in.eraseUnitByte = 0x44;
    in.label = formatter::VolumeLabel::FromText("BENCH");
    for (auto _ : state) {
        const fs::path image = FreshImage(bytes);
        const formatter::SectorPlan plan =
            kind == Kind::ExFat ? formatter::PlanExFat(in).plan : formatter::PlanFat32(in).plan;
        std::string error;
        auto sink = formatter::ImageFileSink::Open(image, in.totalSectors, 0, &error);
        if (!sink || formatter::WritePlan(plan, *sink) != 0) state.SkipWithError("the image was not written");
        sink.reset();
        state.counters["held"] = HeldBytes(image);
    }
}

void Tool(benchmark::State& state, Kind kind, std::uint64_t bytes)
{
    const fs::path node = kind == Kind::ExFatOnDrive ? LunNode() : fs::path();
    if (kind == Kind::ExFatOnDrive && node.empty()) {
        state.SkipWithError("the emulated drive did not start");
        return;
    }
    for (auto _ : state) {
        const fs::path image = node.empty() ? FreshImage(bytes) : node;
        if (!node.empty() && !FreshLun(node)) state.SkipWithError("the LUN was not emptied");
        const std::vector<std::string> argv =
            kind != Kind::Fat32 ? std::vector<std::string>{TOLVANE_MKFS_EXFAT, "-L", "BENCH", image.string()}
                                : std::vector<std::string>{TOLVANE_MKFS_FAT, "-F", "32", "-n", "BENCH", image.string()};
        if (volumetest::RunTool(argv).exitStatus != 0) state.SkipWithError("the tool failed");
        state.counters["held"] = HeldBytes(image);
    }
}

struct Row {
    std::string what;
    Kind kind;
    std::uint64_t bytes;
    std::string peer;
};

const Row kRows[] = {
    {"exFAT image, 64 MiB", Kind::ExFat, 64ull << 20, "mkfs.exfat"},
    {"exFAT image, 8 GiB", Kind::ExFat, 8ull << 30, "mkfs.exfat"},
    {"exFAT image, 128 GiB", Kind::ExFat, 128ull << 30, "mkfs.exfat"},
    {"FAT32 image, 64 MiB", Kind::Fat32, 64ull << 20, "mkfs.fat -F 32"},
    {"FAT32 image, 8 GiB", Kind::Fat32, 8ull << 30, "mkfs.fat -F 32"},
    {"FAT32 image, 128 GiB", Kind::Fat32, 128ull << 30, "mkfs.fat -F 32"},
    {"exFAT by vendor writes, emulated 64 MiB LUN", Kind::ExFatOnDrive, std::uint64_t{kLunSectors} * 512,
     "mkfs.exfat on the LUN's node"},
};

// The console report (to standard error), keeping each benchmark's best time and what its
// image held.
class BestReporter : public benchmark::ConsoleReporter {
public:
    struct Best {
        double seconds = 0;
        double held = 0;
    };

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            Best& best = best_[run.run_name.function_name];
            if (best.seconds == 0 || seconds < best.seconds) best.seconds = seconds;
            const auto held = run.counters.find("held");
            if (held != run.counters.end()) best.held = held->second.value;
        }
    }

    Best Of(const std::string& name) const
    {
        const auto found = best_.find(name);
        return found == best_.end() ? Best{} : found->second;
    }

private:
    std::map<std::string, Best> best_;
};

std::string Pair(const char* format, double ours, double theirs)
{
    char text[96];
    std::snprintf(text, sizeof text, format, ours, theirs);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!bench::StartInterleaved(argc, argv)) return 1;
    // Iterations are counted until the wall time, which the figures compare, reaches the
    // minimum: by processor time a tool's run (its work in a child process) would go on for
    // many times that.
    for (const Row& row : kRows) {
        benchmark::RegisterBenchmark((row.what + " / ours").c_str(), Ours, row.kind, row.bytes)
            ->Repetitions(kRepetitions)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((row.what + " / tool").c_str(), Tool, row.kind, row.bytes)
            ->Repetitions(kRepetitions)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    BestReporter reporter;
    bench::RunOnStandardError(reporter);
    for (const Row& row : kRows) {
        const auto ours = reporter.Of(row.what + " / ours"), theirs = reporter.Of(row.what + " / tool");
        if (ours.seconds <= 0 || theirs.seconds <= 0 || ours.held <= 0) continue;
        bench::PrintFigure(row.what + ", time", theirs.seconds / ours.seconds, row.peer,
                           Pair("%.1f ms against %.1f ms", 1e3 * ours.seconds, 1e3 * theirs.seconds));
        bench::PrintFigure(row.what + ", bytes held", theirs.held / ours.held, row.peer,
                           Pair("%.2f MB against %.2f MB", ours.held / 1e6, theirs.held / 1e6));
    }
    return 0;
}
