// The device services' settings and the files they name, as each operation reads them
// from the settings file: the session label tag, the pair-check number, the list of FF03
// controller moduli and the pieces of the device-authentication key.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzInput.h"
#include "fuzz/Require.h"
#include "fuzz/ScratchFile.h"
#include "sdk/services/DeviceAuthKey.h"
#include "sdk/services/ServiceSettings.h"

namespace {

using fuzz::Require;

// Only a view: the string must outlive its use. The temporary built for the settings file lasts
// until the end of the full expression, and so through the write.
std::span<const std::uint8_t> AsBytes(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void CheckAuthKey()
{
    std::uint8_t key[64], again[64];
    // A filling other than zero shows that a refusal really clears the key, rather than leaving
    // the buffer untouched.
    std::fill(key, key + 64, 0xEE);
    if (!AssembleDeviceAuthKey(key)) {
        Require(std::all_of(key, key + 64, [](std::uint8_t b) { return b == 0; }), "a refused key leaves zeros");
        return;
    }
    Require(AssembleDeviceAuthKey(again) && std::equal(key, key + 64, again), "every visit order gives one key");
    for (int i = 0; i < 64; ++i) {
        const int piece = DeviceAuthKeyPiece(i);
        // The position sits above the low 8 bits: 0x3FFF >> 8 is 63 and passes, 0x4000 gives 64
        // and fails. The sign is tested first, so -1 fails for an index inside the key.
        Require(piece >= 0 && piece >> 8 < 64, "a piece names a position of the key");
    }
    Require(DeviceAuthKeyPiece(64) == -1, "there is no piece past the key");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    const auto conf = fuzz::ScratchFolder() / "tolvane.conf";
    const auto pins = fuzz::ScratchFolder() / "controller-keys.txt";
    const auto pieces = fuzz::ScratchFolder() / "device-auth-pieces.bin";
    const std::string tag = input.TextPart(), pairCheck = input.TextPart();
    fuzz::WriteScratchFile(conf, AsBytes("[sdk]\nsession_label_tag = " + tag + "\nff03_pair_check = " + pairCheck +
                                         "\nff03_controller_keys = " + pins.string() +
                                         "\ndevice_auth_key = " + pieces.string() + "\n"));
    fuzz::WriteScratchFile(pins, input.Part());
    // Rest takes whatever the earlier parts left, so it has to be read last.
    fuzz::WriteScratchFile(pieces, input.Rest());
    setenv("TOLVANE_CONF", conf.c_str(), 1);

    // The result is not checked; the call is there to run the reader over the input's tag.
    services::SessionLabelTag();
    if (const auto number = services::PairCheckNumber()) {
        Require(std::any_of(number->begin(), number->end(), [](std::uint8_t b) { return b != 0; }),
                "the pair-check number is not zero");
        // Byte 63 is the most significant. A 512-bit modulus has its top bit set, so a top byte of
        // at most 0x7F keeps the number below any of them.
        Require((*number)[63] < 0x80, "the pair-check number is below every 512-bit modulus");
    }
    const services::ControllerKeyPins keys = services::ControllerKeys();
    // In any state but kListed the moduli must be empty, so a caller never gets part of a list.
    Require(keys.state == services::ControllerKeyPins::State::kListed || keys.moduli.empty(),
            "only a list that was read whole pins moduli");
    CheckAuthKey();
    return 0;
}
