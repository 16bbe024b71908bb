// The 5304 family's built-in values, from the [f5304] section of the settings file:
//   hidden_area_password     7 bytes: the password the wrapper protects hidden-area pages with
//   default_device_password  7 bytes: the drive's password when a caller gives none
//   cd_key                   a file of 192 bytes, n, e and d of the 512-bit key of the CD-ROM
//                            area, 64 bytes each, least significant byte first
//   auth_key_blob            a file of 128 bytes: the enciphered device-authentication key
//   auth_key_blob_key        a file of 32 bytes: the AES-256 key of the blob
//   auth_key_check           11 characters: the check value at the start of the opened blob
//   frame_taps               the fingerprint frames' scrambler taps, a 32-bit number (hex
//                            with 0x, or decimal) with bit 31 set
//   device_moduli            optional: a file of the moduli the drives may present in the key
//                            exchange, big-endian hex one a line; unset, any key is taken
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/SecureBytes.h"
#include "platform/Settings.h"
#include "sdk/services/ServiceSettings.h"

namespace f5304 {

struct F5304Settings {
    static constexpr const char* kSection = "f5304";
    static constexpr std::size_t kPasswordLength = 7;
    static constexpr std::size_t kKeyPartLength = 64;
    static constexpr std::size_t kBlobLength = 128;
    static constexpr std::size_t kBlobKeyLength = 32;
    static constexpr std::size_t kCheckLength = 12;  // 11 characters and a zero

    platform::SecureBytes hiddenAreaPassword;
    platform::SecureBytes defaultDevicePassword;
    std::array<platform::SecureBytes, 3> cdKey;  // n, e, d
    platform::SecureBytes authKeyBlob;
    platform::SecureBytes authKeyBlobKey;
    std::array<std::uint8_t, kCheckLength> authKeyCheck{};
    std::uint32_t frameTaps = 0;
    services::ControllerKeyPins deviceModuli;  // unset: any device key, with a warning

    // Nothing, with *error naming the key, when a value is missing or malformed.
    static std::optional<F5304Settings> From(const platform::Settings& settings, std::string* error);
};

}  // namespace f5304
