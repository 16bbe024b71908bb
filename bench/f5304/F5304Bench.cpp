// f5304_bench: the fingerprint family's CD-ROM burn of a 64 MiB image through
// libDWOv5304.so, loaded and opened as the program does it, on a drive whose CD-ROM area is
// locked with the CD key (the key exchange of the area, its proof, AES on every 16-byte
// unit of the blocks, close), against the same bytes sent as plain FF 42 block writes of 32
// blocks to a second drive of the same emulator whose area is open. The ratio is the burn's
// own cost on top of the transport; both run in the same process, the best of two turns each.
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/SelectDriveByLetter.h"
#include "bench/support/BestTime.h"
#include "bench/support/EmulatedWrapper.h"
#include "bench/support/Figure.h"
#include "bench/support/PlainCdWrites.h"

namespace {

constexpr std::size_t kImageBytes = 64u << 20;
constexpr int kControllerType = 12;
constexpr int kTurns = 2;

int Fail(const std::string& why)
{
    std::cerr << "f5304_bench: " << why << "\n";
    return 1;
}

}  // namespace

int main()
{
    std::string error;
    // The plain drive's domain starts open, so that its unlocked area takes writes without
    // a proof.
    nlohmann::json bank = bench::LockedAndPlainCdBank("f5304", kImageBytes, {{"lockState", 0}}, &error);
    if (bank.empty()) return Fail(error);
    bank["drives"][0]["model"]["cdLocked"] = true;
    const auto opened = bench::OpenEmulatedWrapper(bank, kControllerType, bench::SecureLetter(bank), &error);
    if (!opened) return Fail(error);
    IDeviceWrapper& wrapper = *opened->wrapper.get();
    const std::string cd = bench::PlainCdTarget(*opened->devices);
    if (cd.empty()) return Fail("the open drive has no CD-ROM LUN");

    std::vector<std::uint8_t> image(kImageBytes);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 167 + (i >> 11));
    bool ok = true;
    const double burn = bench::BestSeconds(
        [&] {
            return tolvane::IsOk(wrapper.BurnCdImage(image.data(), static_cast<unsigned>(image.size()), nullptr, 0,
                                                      nullptr, nullptr));
        },
        kTurns, &ok);
    if (!ok) return Fail("the burn failed");
    const double plain =
        bench::BestSeconds([&] { return bench::PlainCdWrites(opened->devices->Scsi(), cd, image); }, kTurns, &ok);
    if (!ok) return Fail("a plain write failed");
    bench::PrintSpeedFigure("DWOv5304 locked CD-ROM burn, 64 MiB image", burn, plain, "plain FF 42 block writes",
                            static_cast<double>(kImageBytes));
    return 0;
}
