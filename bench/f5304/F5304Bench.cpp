// f5304_bench: the fingerprint family's CD-ROM burn of a 64 MiB image through
// libDWOv5304.so, loaded and opened as the program does it, on a drive whose CD-ROM area is
// locked with the CD key (the area's key exchange and proof, AES on every 16-byte unit of
// the blocks, close), against the same bytes sent as plain FF 42 block writes of 32 blocks
// to a second drive of the same emulator whose area is open. The ratio is the burn's own
// cost on top of the transport. Against the raw replay of its own requests, once as they
// are and once after the encryption the burn must do (the SDK's own call, in its runs).
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/support/CdBurnFigure.h"
#include "sdk/services/Ff03KeyExchange.h"

namespace {

constexpr std::size_t kImageBytes = 64u << 20;
constexpr int kControllerType = 12;
constexpr int kTurns = 4;

// AES-128 of each 16-byte piece of a run, as the SDK's block write does it under the
// session key.
bool EncryptRun(const std::uint8_t* in, std::uint8_t* out, std::size_t n)
{
    const std::uint8_t key[16] = {0x5A};
    return services::EncryptPiecesInto(in, out, n, key) == 0;
}

}  // namespace

int main()
{
    std::string error;
    // The open copy's domain starts open too, so that its area takes writes without a proof.
    nlohmann::json bank = bench::LockedAndPlainCdBank("f5304", kImageBytes, {{"lockState", 0}}, &error);
    std::unique_ptr<bench::EmulatedWrapper> opened;
    if (!bank.empty()) {
        bank["drives"][0]["model"]["cdLocked"] = true;
        opened = bench::OpenEmulatedWrapper(bank, kControllerType, bench::SecureLetter(bank), &error);
    }
    if (!opened ||
        !bench::PrintBurnFigure(*opened, kImageBytes, kTurns, "DWOv5304 locked CD-ROM burn, 64 MiB image", &error,
                                {"its AES-128 of the image (EncryptPiecesInto)", EncryptRun})) {
        std::cerr << "f5304_bench: " << error << "\n";
        return 1;
    }
    return 0;
}
