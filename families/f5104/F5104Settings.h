// The 5104 family's built-in values, from the [f5104] section of the settings file:
//   hidden_area_password   7 bytes: the password the hidden-area pages are protected with
//   default_user_password  7 bytes: the secure partition's password when a caller gives none
//   cdrom_key              a file of 192 bytes, n, e and d of the 512-bit key that unlocks the
//                          CD-ROM partition, 64 bytes each, least significant byte first
#pragma once

#include <array>
#include <optional>
#include <string>

#include "platform/SecureBytes.h"
#include "platform/Settings.h"

namespace f5104 {

struct F5104Settings {
    static constexpr const char* kSection = "f5104";
    static constexpr std::size_t kPasswordLength = 7;
    static constexpr std::size_t kKeyPartLength = 64;

    platform::SecureBytes hiddenAreaPassword;
    platform::SecureBytes defaultUserPassword;
    std::array<platform::SecureBytes, 3> cdromKey;  // n, e, d

    // Nothing, with *error naming the key, when a value is missing or has the wrong size.
    static std::optional<F5104Settings> From(const platform::Settings& settings, std::string* error);
};

}  // namespace f5104
