// f5104_bench: the 5104 family's CD-ROM burn of a 64 MiB image through libDWOv5104.so, loaded
// and opened as the program does it (unlock, locked session, AES-encrypted block writes,
// close), against the same bytes sent as plain FF 42 block writes of 32 blocks to a second,
// unlocked drive of the same emulator. The ratio is the burn's own cost on top of the
// transport. Against the raw replay of its own requests, once as they are and once after
// the AES the burn must do. Then a 16-page hidden read through the wrapper against the 16
// bare FF 63 page reads it comes down to, and the burn's encryption of a 64 KiB run (CAES,
// AES-128 ECB, one object per run as the SDK makes it) against OpenSSL's EVP over the same
// bytes.
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/SelectDriveByLetter.h"
#include "platform/Settings.h"
#include "bench/support/BestTime.h"
#include "bench/support/CdBurnFigure.h"
#include "bench/support/CommandStream.h"
#include "bench/support/EmulatedWrapper.h"
#include "bench/support/Figure.h"
#include "sdk/crypto/CAES.h"

namespace {

constexpr std::size_t kImageBytes = 64u << 20;
constexpr unsigned kCdBlock = 2048;
constexpr unsigned kBlocksPerWrite = 32;  // the burn's run of 64 KiB
constexpr int kControllerType = 6;
constexpr int kTurns = 4;
constexpr int kAesRuns = 256;  // 16 MiB per turn
constexpr unsigned kHiddenPages = 16;
constexpr unsigned kPageBytes = 512;
constexpr int kHiddenTurns = 50;  // a read takes about a millisecond: many turns for a steady best

// The pass-through target of the LUN behind a drive letter.
std::string TargetOfLetter(platform::Devices& devices, char letter)
{
    platform::Topology topology;
    if (devices.Topology().Snapshot(topology) != 0) return {};
    for (const platform::Volume& volume : topology.volumes) {
        if (volume.letter != letter) continue;
        for (const platform::StorageLun& lun : topology.luns) {
            if (lun.id == volume.lunId) return lun.sgNode;
        }
    }
    return {};
}

// FF 63 00: device page LE16 at 3-4, the 7-byte page password at 5-11; 512 bytes in. Caller
// page p is device page p + 1.
bool BarePageReads(platform::ScsiPassThrough& scsi, const std::string& disk, const std::string& password,
                   std::vector<std::uint8_t>& pages)
{
    for (unsigned p = 0; p < kHiddenPages; ++p) {
        std::array<std::uint8_t, 16> cdb{0xFF, 0x63, 0x00};
        cdb[3] = static_cast<std::uint8_t>((p + 1) & 0xFF);
        cdb[4] = static_cast<std::uint8_t>((p + 1) >> 8);
        std::copy_n(password.begin(), 7, cdb.begin() + 5);
        const auto page = std::span(pages).subspan(std::size_t{p} * kPageBytes, kPageBytes);
        const platform::ScsiResult r =
            scsi.Execute(disk, cdb, platform::DataDirection::kIn, page, std::chrono::seconds(10));
        if (r.Code() != 0) return false;
    }
    return true;
}

// The burn's encryption of one run: a fresh CAES keyed with the 16-byte session key, ECB
// over the run's 16-byte pieces in one call.
bool OurAes(const std::vector<std::uint8_t>& key, const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out)
{
    for (int run = 0; run < kAesRuns; ++run) {
        CAES aes;
        aes.SetKey(key.data(), static_cast<int>(key.size()));
        if (aes.CryptEcbRun(CAES::kEncrypt, static_cast<int>(in.size()), in.data(), out.data()) != 0) return false;
    }
    return true;
}

// The burn's AES-128 ECB of a run under the session key, one cipher object per run as
// the SDK's block write makes it.
bool EncryptRun(const std::uint8_t* in, std::uint8_t* out, std::size_t n)
{
    const std::uint8_t key[16] = {0x5C};
    CAES aes;
    aes.SetKey(key, sizeof key);
    return aes.CryptEcbRun(CAES::kEncrypt, static_cast<int>(n), in, out) == 0;
}

bool EvpAes(EVP_CIPHER_CTX* ctx, const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out)
{
    for (int run = 0; run < kAesRuns; ++run) {
        int n = 0;
        if (EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) != 1) return false;
    }
    return true;
}

int Fail(const std::string& why)
{
    std::cerr << "f5104_bench: " << why << "\n";
    return 1;
}

}  // namespace

int main()
{
    std::string error;
    const nlohmann::json bank = bench::LockedAndPlainCdBank("f5104", kImageBytes, nlohmann::json::object(), &error);
    if (bank.empty()) return Fail(error);
    const auto opened = bench::OpenEmulatedWrapper(bank, kControllerType, bench::SecureLetter(bank), &error);
    if (!opened) return Fail(error);
    if (!bench::PrintBurnFigure(*opened, kImageBytes, kTurns, "DWOv5104 CD-ROM burn, 64 MiB image", &error,
                                {"its AES-128 ECB of the image (CAES::CryptEcbRun)", EncryptRun})) {
        return Fail(error);
    }
    platform::Devices& devices = *opened->devices;
    IDeviceWrapper& wrapper = *opened->wrapper.get();
    bool ok = true;

    // The pages are protected on the fly by the first write; the wrapper's reads leave
    // continuous access open, so the bare reads that follow find the domain open.
    std::string settingsError;
    const auto settings = platform::Settings::FromEnvironment(&settingsError);
    const std::optional<std::string> password =
        settings ? settings->Get("f5104", "hidden_area_password") : std::optional<std::string>{};
    if (!password || password->size() != 7) return Fail("no 7-letter [f5104] hidden_area_password " + settingsError);
    const std::string disk = TargetOfLetter(devices, bench::SecureLetter(bank));
    if (disk.empty()) return Fail("the drive's secure LUN has no pass-through target");
    std::vector<std::uint8_t> pages(kHiddenPages * kPageBytes, 0x6B);
    if (!tolvane::IsOk(wrapper.WriteHidden(pages.data(), kHiddenPages, 0))) return Fail("the hidden write failed");
    const double hiddenRead = bench::BestSeconds(
        [&] { return tolvane::IsOk(wrapper.ReadHidden(pages.data(), kHiddenPages, 0)); }, kHiddenTurns, &ok);
    const double bareRead =
        bench::BestSeconds([&] { return BarePageReads(devices.Scsi(), disk, *password, pages); }, kHiddenTurns, &ok);
    if (!ok) return Fail("a hidden read failed");
    bench::PrintSpeedFigure("DWOv5104 hidden read, 16 pages", hiddenRead, bareRead, "16 bare FF 63 page reads",
                            static_cast<double>(pages.size()));
    if (!bench::PrintReplayFigure(*opened->emulator, "DWOv5104 hidden read, 16 pages", [] { return true; },
                                  [&] { return tolvane::IsOk(wrapper.ReadHidden(pages.data(), kHiddenPages, 0)); },
                                  kHiddenTurns, static_cast<double>(pages.size()), &error)) {
        return Fail(error);
    }

    const std::vector<std::uint8_t> key(16, 0x5C);
    const std::vector<std::uint8_t> run(kBlocksPerWrite * kCdBlock, 0xA7);
    std::vector<std::uint8_t> out(run.size());
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                              &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr) != 1) {
        return Fail("EVP AES-128 ECB does not start");
    }
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    const double ours = bench::BestSeconds([&] { return OurAes(key, run, out); }, kTurns, &ok);
    const double evp = bench::BestSeconds([&] { return EvpAes(ctx.get(), run, out); }, kTurns, &ok);
    if (!ok) return Fail("an AES run failed");
    bench::PrintSpeedFigure("the burn's AES-128 ECB, 64 KiB runs", ours, evp, "OpenSSL EVP",
                            static_cast<double>(run.size()) * kAesRuns);
    return 0;
}
