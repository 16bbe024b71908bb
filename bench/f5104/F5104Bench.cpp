// f5104_bench: the 5104 family's CD-ROM burn of a 64 MiB image through libDWOv5104.so, loaded
// and opened as the program does it (unlock, locked session, AES-encrypted block writes,
// close), against the same bytes sent as plain FF 42 block writes of 32 blocks to a second,
// unlocked drive of the same emulator. The ratio is the burn's own cost on top of the
// transport. Then the burn's encryption of a 64 KiB run (CAES, AES-128 ECB, one object per
// run as the SDK makes it) against OpenSSL's EVP over the same bytes.
#include <openssl/evp.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support/BestTime.h"
#include "bench/support/CdBurnFigure.h"
#include "bench/support/Figure.h"
#include "sdk/crypto/CAES.h"

namespace {

constexpr std::size_t kImageBytes = 64u << 20;
constexpr unsigned kCdBlock = 2048;
constexpr unsigned kBlocksPerWrite = 32;  // the burn's run of 64 KiB
constexpr int kControllerType = 6;
constexpr int kTurns = 2;
constexpr int kAesRuns = 256;  // 16 MiB per turn

// The burn's encryption of one run: a fresh CAES keyed with the 16-byte session key, ECB
// over each 16-byte piece.
bool OurAes(const std::vector<std::uint8_t>& key, const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out)
{
    for (int run = 0; run < kAesRuns; ++run) {
        CAES aes;
        aes.SetKey(key.data(), static_cast<int>(key.size()));
        for (std::size_t at = 0; at < in.size(); at += CAES::kBlockSize) {
            if (aes.CryptEcb(CAES::kEncrypt, in.data() + at, out.data() + at) != 0) return false;
        }
    }
    return true;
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
    if (bank.empty() ||
        !bench::PrintBurnFigure(bank, kControllerType, kImageBytes, kTurns, "DWOv5104 CD-ROM burn, 64 MiB image",
                                &error)) {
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
    bool ok = true;
    const double ours = bench::BestSeconds([&] { return OurAes(key, run, out); }, kTurns, &ok);
    const double evp = bench::BestSeconds([&] { return EvpAes(ctx.get(), run, out); }, kTurns, &ok);
    if (!ok) return Fail("an AES run failed");
    bench::PrintSpeedFigure("the burn's AES-128 ECB, 64 KiB runs", ours, evp, "OpenSSL EVP",
                            static_cast<double>(run.size()) * kAesRuns);
    return 0;
}
