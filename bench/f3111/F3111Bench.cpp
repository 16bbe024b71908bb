// f3111_bench: the 3111 drive's CD-ROM burn of a 64 MiB image through the family's wrapper
// (session of the CD-ROM's updater, update started, blocks written in access units, one
// verification per 4096 blocks), against the same bytes sent by DOV_DD_SCSI_WriteBlockCD
// (plain CD block writes of 32 blocks, no session) to the same drive of the emulator. The
// ratio is the update's own cost on top of the transport. Then the SDK's signing of the
// image file (DOV_DD_SignCdImage: SHA-256, RSA-2048) against `openssl dgst -sha256 -sign`
// over the same file.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/SelectDriveByLetter.h"
#include "bench/support/BestTime.h"
#include "bench/support/CommandStream.h"
#include "bench/support/DefaultBankDrive.h"
#include "bench/support/Figure.h"
#include "families/f3111/CreateWrapper.h"
#include "families/f3111/api/Dov32Api.h"
#include "tests/support/emulator/EmulatorProcess.h"

namespace {

constexpr std::size_t kImageBytes = 64u << 20;
constexpr unsigned kCdBlock = 2048;
constexpr const char* kSerial = "VDX3111A00000001";
constexpr unsigned char kCdArea = 1;  // the CD-ROM's LUN
constexpr int kTurns = 3;

using Bytes = std::vector<unsigned char>;

// The default bank's 3111 drive alone, with a CD-ROM as large as the image.
nlohmann::json BenchBank(char* disk, std::string* error)
{
    auto drive = bench::DefaultBankDrive([](const nlohmann::json& d) { return d.value("serial", "") == kSerial; },
                                         std::string("drive ") + kSerial, error);
    if (!drive) return {};
    for (nlohmann::json& lun : (*drive)["luns"]) {
        if (lun.value("type", "") == "cdrom") lun["sectors"] = kImageBytes / kCdBlock;
        if (lun.value("type", "") == "disk") *disk = lun.value("letter", "?")[0];
    }
    return {{"drives", nlohmann::json::array({*drive})}};
}

Bytes ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

int Fail(const std::string& why)
{
    std::cerr << "f3111_bench: " << why << "\n";
    return 1;
}

}  // namespace

int main()
{
    std::string error;
    char disk = '?';
    const nlohmann::json bank = BenchBank(&disk, &error);
    if (bank.empty()) return Fail(error);
    const auto emulator = emutest::EmulatorProcess::Start(emutest::EmulatorProcess::Options::WithBank(bank), &error);
    if (!emulator) return Fail(error);
    emulator->ExportEnvironment();
    const std::unique_ptr<IDeviceWrapper> wrapper(f3111::CreateWrapper3111());
    if (!wrapper || !tolvane::IsOk(wrapper->Initialize(nullptr)) || !tolvane::SelectDriveByLetter(*wrapper, disk)) {
        return Fail(std::string("the wrapper does not open the drive ") + disk);
    }

    Bytes image(kImageBytes);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 131 + (i >> 12));
    const auto folder = emulator->Folder();
    const std::string imageFile = (folder / "image.bin").string(), ours = (folder / "image.sdk.sig").string();
    std::ofstream(imageFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    // Signing first: the SDK's signature file is the burn's.
    const auto data = emutest::TestDataDir();
    const Bytes n = ReadFile(data / "services/cd-update.n.bin"), d = ReadFile(data / "services/cd-update.d.bin");
    const std::string openssl = "openssl dgst -sha256 -sign " + (data / "services/cd-update.pem").string() +
                                " -out " + (folder / "image.openssl.sig").string() + " " + imageFile;
    bool ok = true;
    const double sign = bench::BestSeconds(
        [&] {
            return f3111::DOV_DD_SignCdImage(imageFile.c_str(), static_cast<unsigned>(imageFile.size()), ours.c_str(),
                                      static_cast<unsigned>(ours.size()), 2048, n.data(), d.data()) == 0;
        },
        kTurns, &ok);
    const double peerSign = bench::BestSeconds([&] { return std::system(openssl.c_str()) == 0; }, kTurns, &ok);
    if (!ok) return Fail("a signing failed");
    const Bytes signature = ReadFile(ours);

    const auto blocks = static_cast<unsigned>(image.size() / kCdBlock);
    const double burn = bench::BestSeconds(
        [&] {
            return tolvane::IsOk(wrapper->BurnCdImage(image.data(), static_cast<unsigned>(image.size()),
                                                      signature.data(), static_cast<unsigned>(signature.size()),
                                                      nullptr, nullptr));
        },
        kTurns, &ok);
    const double plain = bench::BestSeconds(
        [&] {
            return f3111::DOV_DD_SCSI_WriteBlockCD(disk, kCdArea, 0, blocks, image.data(),
                                            static_cast<unsigned>(image.size())) == 0;
        },
        kTurns, &ok);
    if (!ok) return Fail("a burn or a plain block write failed");
    bench::PrintSpeedFigure("DWOv3111 CD-ROM burn, 64 MiB image", burn, plain, "DOV_DD_SCSI_WriteBlockCD",
                            static_cast<double>(kImageBytes));
    const auto burnOnce = [&] {
        return tolvane::IsOk(wrapper->BurnCdImage(image.data(), static_cast<unsigned>(image.size()), signature.data(),
                                                  static_cast<unsigned>(signature.size()), nullptr, nullptr));
    };
    if (!bench::PrintReplayFigure(*emulator, "DWOv3111 CD-ROM burn, 64 MiB image", [] { return true; }, burnOnce,
                                  kTurns + 1, static_cast<double>(kImageBytes), &error)) {
        return Fail(error);
    }
    bench::PrintSpeedFigure("DOV_DD_SignCdImage, 64 MiB image", sign, peerSign, "openssl dgst -sha256 -sign",
                            static_cast<double>(kImageBytes));
    return 0;
}
