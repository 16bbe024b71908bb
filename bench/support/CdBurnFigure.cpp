/*
 * Times a CD-ROM burn through a device wrapper against plain block writes of the same image.
 * LockedAndPlainCdBank describes the two drives this needs, and PlainCdTarget finds the second
 * one's CD-ROM again by the model name set there. PrintBurnFigure times both ways, then has
 * PrintReplayFigure replay the requests of each to show what the host side adds.
 */
#include "bench/support/CdBurnFigure.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "app/SelectDriveByLetter.h"
#include "bench/support/BestTime.h"
#include "bench/support/CommandStream.h"
#include "bench/support/DefaultBankDrive.h"
#include "bench/support/Figure.h"
#include "tests/support/emulator/EmulatorProcess.h"

namespace bench {
namespace {

constexpr unsigned kCdBlock = 2048;
constexpr std::uint32_t kBlocksPerWrite = 32;
constexpr const char* kPlainModel = "Plain CD-ROM";

// FF 42 00, area 0 (the CD-ROM partition), first block and count big-endian.
std::array<std::uint8_t, 16> BlockWrite(std::uint32_t block, std::uint32_t count)
{
    // Bytes 12 to 15 stay zero.
    std::array<std::uint8_t, 16> cdb{0xFF, 0x42, 0x00, 0x00};
    for (int i = 0; i < 4; ++i) {
        // The highest byte goes first: block 0x1234 becomes 00 00 12 34 and a count of 32 becomes
        // 00 00 00 20.
        cdb[4 + i] = static_cast<std::uint8_t>(block >> (24 - 8 * i));
        cdb[8 + i] = static_cast<std::uint8_t>(count >> (24 - 8 * i));
    }
    return cdb;
}

}  // namespace

nlohmann::json LockedAndPlainCdBank(const std::string& family, std::size_t imageBytes,
                                    const nlohmann::json& plainModel, std::string* error)
{
    auto drive = DefaultBankDrive([&](const nlohmann::json& d) { return d.value("family", "") == family; },
                                  "drive of the family " + family, error);
    if (!drive) return {};
    for (nlohmann::json& lun : (*drive)["luns"]) {
        // Whole blocks only: 64 MiB gives 32768, and a remainder below 2048 bytes is dropped.
        if (lun.value("type", "") == "cdrom") lun["sectors"] = imageBytes / kCdBlock;
    }
    // Copied after the CD-ROM was sized, so both drives take the same image.
    nlohmann::json plain = *drive;
    std::string serial = drive->value("serial", "");
    // Tells the two drives apart; a serial of seven characters or fewer is left as it is.
    if (serial.size() > 7) serial[7] = 'B';  // VDX5104A... becomes VDX5104B...
    plain["serial"] = serial;
    for (nlohmann::json& lun : plain["luns"]) {
        const bool cd = lun.value("type", "") == "cdrom";
        lun["letter"] = cd ? "Y" : "Z";
        if (cd) lun["model"] = kPlainModel;
    }
    plain["model"]["cdLocked"] = false;
    // Merged last, so a key in plainModel wins over the drive's own, cdLocked included.
    plain["model"].update(plainModel);
    return {{"drives", nlohmann::json::array({*drive, plain})}};
}

// Looks only at the first drive, the one that keeps its lock settings, and takes its first disk
// LUN.
char SecureLetter(const nlohmann::json& bank)
{
    for (const nlohmann::json& lun : bank["drives"][0]["luns"]) {
        if (lun.value("type", "") == "disk") return lun.value("letter", "?")[0];
    }
    return '?';
}

std::string PlainCdTarget(platform::Devices& devices)
{
    platform::Topology topology;
    if (devices.Topology().Snapshot(topology) != 0) return {};
    for (const platform::StorageLun& lun : topology.luns) {
        // The type alone is not enough, as the first drive's CD-ROM has type 5 too.
        if (lun.scsiType == 5 && lun.model == kPlainModel) return lun.sgNode;
    }
    return {};
}

bool PlainCdWrites(platform::ScsiPassThrough& scsi, const std::string& node, std::span<std::uint8_t> image)
{
    const auto blocks = static_cast<std::uint32_t>(image.size() / kCdBlock);
    for (std::uint32_t block = 0; block < blocks; block += kBlocksPerWrite) {
        // The last write may be shorter: 40 blocks go out as 32 and then 8.
        const std::uint32_t count = std::min(kBlocksPerWrite, blocks - block);
        const auto data = image.subspan(std::size_t{block} * kCdBlock, std::size_t{count} * kCdBlock);
        const platform::ScsiResult r =
            scsi.Execute(node, BlockWrite(block, count), platform::DataDirection::kOut, data, std::chrono::seconds(20));
        if (r.Code() != 0) return false;
    }
    return true;
}

bool PrintBurnFigure(EmulatedWrapper& opened, std::size_t imageBytes, int turns, const std::string& what,
                     std::string* error, const BurnWork& work)
{
    const std::string cd = PlainCdTarget(*opened.devices);
    if (cd.empty()) {
        *error = "the open copy has no CD-ROM LUN";
        return false;
    }
    std::vector<std::uint8_t> image(imageBytes);
    // The first term repeats every 256 bytes; the second changes every 4096, so each pair of
    // blocks differs from the next pair.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
    IDeviceWrapper& wrapper = *opened.wrapper.get();
    const auto burnOnce = [&] {
        return tolvane::IsOk(
            wrapper.BurnCdImage(image.data(), static_cast<unsigned>(image.size()), nullptr, 0, nullptr, nullptr));
    };
    bool ok = true;
    const double burn = BestSeconds(burnOnce, turns, &ok);
    if (!ok) {
        *error = "the burn failed";
        return false;
    }
    // Reached only with ok still true, so a failure seen after this is the plain writes' own.
    const double plain = BestSeconds([&] { return PlainCdWrites(opened.devices->Scsi(), cd, image); }, turns, &ok);
    if (!ok) {
        *error = "a plain block write failed";
        return false;
    }
    PrintSpeedFigure(what, burn, plain, "plain FF 42 block writes", static_cast<double>(imageBytes));
    RequiredWork required{work.what, {}};
    // Room for one run of output, overwritten by each run, as only the time of the encryption
    // counts.
    std::vector<std::uint8_t> staged(std::size_t{kBlocksPerWrite} * kCdBlock);
    // Without a cipher required.run stays empty, and PrintReplayFigure then leaves out its second
    // figure.
    if (work.encryptRun) {
        required.run = [&] {
            for (std::size_t at = 0; at < image.size(); at += staged.size()) {
                if (!work.encryptRun(image.data() + at, staged.data(), std::min(staged.size(), image.size() - at))) {
                    return false;
                }
            }
            return true;
        };
    }
    // A burn needs nothing set up between turns, so the preparation only returns true.
    if (!PrintReplayFigure(*opened.emulator, what, [] { return true; }, burnOnce, turns,
                           static_cast<double>(imageBytes), error, required)) {
        return false;
    }
    return PrintReplayFigure(*opened.emulator, "plain FF 42 block writes", [] { return true; },
                             [&] { return PlainCdWrites(opened.devices->Scsi(), cd, image); }, turns,
                             static_cast<double>(imageBytes), error);
}

}  // namespace bench
