// configure_bench: the program's configure run (the anti-malware setting, one device
// session per drive, as the dialog runs it) over a bank of one drive and over a bank of
// eleven such drives, for the 5104, 5304 and 3111 drives, each run the best of three after
// a warm-up, on a fresh emulator; the two banks take turns for three rounds and each keeps
// its best round, so that a slow spell of the machine weighs on both alike. The figure is
// the per-drive time at one drive over the per-drive time at eleven: 1 when a drive costs
// the same however many share the bank. First, the resident size of this process after each
// of three configure runs over the 5104 bank of eleven, one emulator and drive manager for
// all: what a round leaves behind.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ConfigureJob.h"
#include "app/PlatformDriveSource.h"
#include "app/RefreshJob.h"
#include "bench/support/BestTime.h"
#include "bench/support/DefaultBankDrive.h"
#include "bench/support/Figure.h"
#include "bench/support/ResidentSize.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "tests/app/FakeServerLink.h"
#include "tests/support/emulator/EmulatorProcess.h"

namespace {

constexpr int kBankDrives = 11;
constexpr int kTurns = 3;
constexpr int kRounds = 3;

// The default bank's drive whose serial starts with `model`, copied `drives` times: serials
// apart in their last character, two letters each from D on.
nlohmann::json BankOf(const std::string& model, int drives, std::string* error)
{
    const auto drive = bench::DefaultBankDrive(
        [&](const nlohmann::json& d) { return d.value("serial", "").rfind(model, 0) == 0; }, "drive " + model, error);
    if (!drive) return {};
    nlohmann::json copies = nlohmann::json::array();
    char letter = 'D';
    for (int i = 0; i < drives; ++i) {
        nlohmann::json copy = *drive;
        std::string serial = drive->value("serial", "");
        serial.back() = static_cast<char>('A' + i);
        copy["serial"] = serial;
        for (nlohmann::json& lun : copy["luns"]) lun["letter"] = std::string(1, letter++);
        copies.push_back(copy);
    }
    return {{"drives", copies}};
}

// A fresh emulator on the bank, the program's drive manager over it and a configure request
// for every drive it lists, given to run; false, with *error, when a step fails.
template <class Run>
bool OnBank(const nlohmann::json& bank, std::string* error, Run run)
{
    auto emulator = emutest::EmulatorProcess::Start(emutest::EmulatorProcess::Options::WithBank(bank), error);
    if (!emulator) return false;
    emulator->ExportEnvironment();
    const auto settings = platform::Settings::FromEnvironment(error);
    if (!settings) return false;
    tolvane::test::FakeServerLink server;
    tolvane::PlatformDriveSource source(emulator->OpenDevices(error));
    tolvane::DriveManager manager(source, server, platform::LibraryDir(*settings));
    tolvane::ConfigureRequest request;
    request.drives = tolvane::RefreshDrives(manager).drives;
    request.disableAV = true;
    if (request.drives.size() != bank["drives"].size()) {
        *error = "the refresh lists " + std::to_string(request.drives.size()) + " drives";
        return false;
    }
    return run(manager, request);
}

// One configure run over every drive of the request; false, with *error, when a drive fails.
bool ConfigureAll(tolvane::DriveManager& manager, const tolvane::ConfigureRequest& request, std::string* error)
{
    for (const std::string& line : tolvane::ConfigureDrives(manager, request, "")) {
        if (line.find("AV disabled.") == std::string::npos) {
            *error = "a drive was not configured: " + line;
            return false;
        }
    }
    return true;
}

// Seconds per drive of one configure run over every drive of the bank; negative, with
// *error, when a step fails.
double SecondsPerDrive(const nlohmann::json& bank, std::string* error)
{
    double seconds = -1;
    const bool ok = OnBank(bank, error, [&](tolvane::DriveManager& manager, const tolvane::ConfigureRequest& request) {
        bool done = true;
        const double best = bench::BestSeconds([&] { return ConfigureAll(manager, request, error); }, kTurns, &done);
        seconds = best / static_cast<double>(request.drives.size());
        return done;
    });
    return ok ? seconds : -1;
}

// The best of kRounds for each bank, the banks taking turns; negative, with *error, when a
// run fails.
std::pair<double, double> BestRounds(const nlohmann::json& one, const nlohmann::json& bank, std::string* error)
{
    double single = 1e9, shared = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const double alone = SecondsPerDrive(one, error);
        const double among = alone < 0 ? -1 : SecondsPerDrive(bank, error);
        if (among < 0) return {-1, -1};
        single = std::min(single, alone);
        shared = std::min(shared, among);
    }
    return {single, shared};
}

std::string Milliseconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f ms", seconds * 1000);
    return text;
}

std::string Megabytes(std::uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// The resident size of this process after each of kRounds configure runs over the bank,
// one emulator and one drive manager for all, as the dialog configures again and again.
bool PrintResidentRounds(const std::string& model, const nlohmann::json& bank, std::string* error)
{
    std::vector<std::uint64_t> sizes;
    const bool ok = OnBank(bank, error, [&](tolvane::DriveManager& manager, const tolvane::ConfigureRequest& request) {
        for (int round = 0; round < kRounds; ++round) {
            if (!ConfigureAll(manager, request, error)) return false;
            const auto size = bench::ResidentBytes();
            if (!size) {
                *error = "the resident size cannot be read";
                return false;
            }
            sizes.push_back(*size);
        }
        return true;
    });
    if (!ok) return false;
    std::string detail;
    for (const std::uint64_t size : sizes) detail += (detail.empty() ? "" : ", ") + Megabytes(size);
    const auto growth = static_cast<std::int64_t>(sizes.back()) - static_cast<std::int64_t>(sizes.front());
    char after[64];
    std::snprintf(after, sizeof after, " (%+.1f MB after the first)", static_cast<double>(growth) / 1e6);
    bench::PrintMeasure(model.substr(3) + " configure of " + std::to_string(kBankDrives) +
                            " drives, resident size after each of " + std::to_string(kRounds) + " rounds in one run",
                        detail + after);
    return true;
}

}  // namespace

int main()
{
    {
        std::string error;
        const nlohmann::json bank = BankOf("VDX5104", kBankDrives, &error);
        if (bank.empty() || !PrintResidentRounds("VDX5104", bank, &error)) {
            std::cerr << "configure_bench: VDX5104 rounds: " << error << "\n";
            return 1;
        }
    }
    for (const std::string model : {"VDX5104", "VDX5304", "VDX3111"}) {
        std::string error;
        const nlohmann::json one = BankOf(model, 1, &error);
        const nlohmann::json bank = one.empty() ? one : BankOf(model, kBankDrives, &error);
        const auto [single, shared] = bank.empty() ? std::pair(-1.0, -1.0) : BestRounds(one, bank, &error);
        if (shared < 0) {
            std::cerr << "configure_bench: " << model << ": " << error << "\n";
            return 1;
        }
        bench::PrintFigure(model.substr(3) + " configure, per drive", single / shared,
                           "one drive's configure alone",
                           Milliseconds(shared) + " a drive among " + std::to_string(kBankDrives) + " against " +
                               Milliseconds(single) + " alone");
    }
    return 0;
}
