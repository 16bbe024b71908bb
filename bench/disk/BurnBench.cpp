// disk_bench: the disk family's CD burn of a 64 MiB image through libDWOvHdd_hid.so, loaded
// and opened as the program does it, against the same bytes sent as the burn's vendor
// requests (write switch on, block writes of 12 blocks, switch off) straight through the
// same emulator. The ratio is the burn's own cost on top of the transport. Both run in
// turns, several times; the best of each counts.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/SelectDriveByLetter.h"
#include "bench/support/DefaultBankDrive.h"
#include "bench/support/EmulatedWrapper.h"
#include "bench/support/Figure.h"
#include "tests/support/emulator/EmulatorProcess.h"

namespace {

constexpr std::size_t kImageBytes = 64u << 20;
constexpr std::uint64_t kCdSectors = kImageBytes / 2048;
constexpr unsigned kBlockSize = 4096;
constexpr unsigned kBlocksPerRequest = 12;
constexpr int kDiskControllerType = 3;
constexpr int kTurns = 3;

// The default bank's disk-family drive alone, its CD as large as the image.
nlohmann::json BenchBank(std::string* error)
{
    auto drive = bench::DefaultBankDrive([](const nlohmann::json& d) { return d.value("family", "") == "disk"; },
                                         "disk-family drive", error);
    if (!drive) return {};
    for (nlohmann::json& lun : (*drive)["luns"]) {
        if (lun.value("type", "") == "cdrom") lun["sectors"] = kCdSectors;
    }
    return {{"drives", nlohmann::json::array({*drive})}};
}

// The letter of the drive's secure volume, by which the program selects it.
char DiskLetter(const nlohmann::json& bank)
{
    for (const nlohmann::json& lun : bank["drives"][0]["luns"]) {
        if (lun.value("type", "") == "disk") return lun.value("letter", "?")[0];
    }
    return '?';
}

bool SendRequest(platform::ScsiPassThrough& scsi, const std::string& target, const std::array<std::uint8_t, 16>& cdb,
                 platform::DataDirection direction, std::span<std::uint8_t> data)
{
    const platform::ScsiResult r = scsi.Execute(target, cdb, direction, data, std::chrono::seconds(2));
    return r.Code() == 0;
}

std::array<std::uint8_t, 16> WriteSwitch(bool on)
{
    return {0xE8, static_cast<std::uint8_t>(on ? 0x00 : 0x01)};
}

std::array<std::uint8_t, 16> BlockWrite(unsigned block, unsigned count)
{
    return {0xDD,
            0x02,
            static_cast<std::uint8_t>(block >> 24),
            static_cast<std::uint8_t>(block >> 16),
            static_cast<std::uint8_t>(block >> 8),
            static_cast<std::uint8_t>(block),
            0,
            static_cast<std::uint8_t>(count >> 8),
            static_cast<std::uint8_t>(count)};
}

// The burn's requests for the image, sent by this process on its own connection.
bool RawWrites(platform::ScsiPassThrough& scsi, const std::string& cd, std::vector<std::uint8_t>& image)
{
    std::array<std::uint8_t, 32> reply{};
    if (!SendRequest(scsi, cd, WriteSwitch(true), platform::DataDirection::kIn, reply)) return false;
    const unsigned blocks = static_cast<unsigned>(image.size() / kBlockSize);
    for (unsigned block = 0; block < blocks; block += kBlocksPerRequest) {
        const unsigned count = std::min(kBlocksPerRequest, blocks - block);
        const auto data = std::span(image).subspan(std::size_t{block} * kBlockSize, std::size_t{count} * kBlockSize);
        if (!SendRequest(scsi, cd, BlockWrite(block, count), platform::DataDirection::kOut, data)) return false;
    }
    return SendRequest(scsi, cd, WriteSwitch(false), platform::DataDirection::kIn, reply);
}

// The CD-ROM LUN's pass-through target.
std::string CdTarget(platform::Devices& devices)
{
    platform::Topology topology;
    if (devices.Topology().Snapshot(topology) != 0) return {};
    for (const platform::StorageLun& lun : topology.luns) {
        if (lun.scsiType == 5) return lun.sgNode;
    }
    return {};
}

double Seconds(const std::function<bool()>& run, bool* ok)
{
    const auto start = std::chrono::steady_clock::now();
    *ok = run() && *ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Fail(const std::string& why)
{
    std::cerr << "disk_bench: " << why << "\n";
    return 1;
}

}  // namespace

int main()
{
    std::string error;
    const nlohmann::json bank = BenchBank(&error);
    if (bank.empty()) return Fail(error);
    const auto opened = bench::OpenEmulatedWrapper(bank, kDiskControllerType, DiskLetter(bank), &error);
    if (!opened) return Fail(error);
    platform::Devices& devices = *opened->devices;
    IDeviceWrapper& wrapper = *opened->wrapper.get();
    const std::string cd = CdTarget(devices);
    if (cd.empty()) return Fail("the bench drive has no CD-ROM LUN");

    std::vector<std::uint8_t> image(kImageBytes);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
    const auto burn = [&] {
        return tolvane::IsOk(wrapper.BurnCdImage(image.data(), static_cast<unsigned>(image.size()), nullptr, 0,
                                                  nullptr, nullptr));
    };
    const auto raw = [&] { return RawWrites(devices.Scsi(), cd, image); };

    bool ok = true;
    double bestBurn = 1e9, bestRaw = 1e9;
    for (int turn = 0; turn <= kTurns; ++turn) {  // the first turn warms the LUN's file up
        const double b = Seconds(burn, &ok), r = Seconds(raw, &ok);
        std::cerr << "turn " << turn << ": burn " << b << " s, raw writes " << r << " s\n";
        if (turn > 0) {
            bestBurn = std::min(bestBurn, b);
            bestRaw = std::min(bestRaw, r);
        }
    }
    if (!ok) return Fail("a burn or a raw write failed");
    bench::PrintFigure("DWOvHdd_hid CD burn, 64 MiB image", bestRaw / bestBurn, "its raw vendor block writes",
                       bench::Rate(kImageBytes / bestBurn) + " against " + bench::Rate(kImageBytes / bestRaw));
    return 0;
}
