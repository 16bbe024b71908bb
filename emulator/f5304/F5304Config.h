// What the 0x5304 drive takes beyond the core and the secure services.
// Bank "model" keys (defaults of this drive for the others: "commandSet" "ff03",
// "layoutCode" 22, "firmwareType" 0xFF0C, "protectedPages" 32, "controllerKey" 2):
//   "samples": 3      finger samples an enrolment takes (1 to 15)
//   "securePartSectors": S   a layout-8 drive: the secure area's part of its one LUN, which
//                            FF A0 reports as word 1 as given, also above the LUN's size
//                            (default: the whole LUN)
// Shared test data (TOLVANE_CONF):
//   [f5304] default_device_password   the processor's factory password (1 to 16 bytes)
//   [f5304] frame_taps                the frame scrambler's taps (bit 31 set)
//   [emulator] f5304_cd_key           PEM: the key the CD-ROM is locked with ("cdLocked")
// A value that is not set leaves what needs it refused; one that is set but unreadable stops
// the drive from being played.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "emulator/flash/services/ServiceCrypto.h"
#include "platform/Settings.h"

namespace emulator::f5304 {

using flash::Bytes;

struct F5304Config {
    unsigned samples = 3;
    std::optional<std::uint32_t> securePartSectors;
    std::optional<Bytes> factoryPassword;  // 16 bytes, zero-padded
    std::optional<std::uint32_t> taps;
    std::optional<flash::RsaKey> cdKey;
};

// The bank's model object with this drive's defaults filled in.
nlohmann::json WithDriveDefaults(const nlohmann::json& model);

// Nothing, with *error, for a value the model cannot play.
std::optional<F5304Config> ReadF5304Config(const nlohmann::json& model, const platform::Settings& settings,
                                           std::string* error);

// A password as the processor holds it: the given bytes in a zero-padded 16-byte field.
Bytes PasswordField(const std::string& password);

}  // namespace emulator::f5304
