// The device services' settings, from the settings file (TOLVANE_CONF) at each use, so
// that what a test or an administrator changes holds from the next operation on:
//   [sdk] admin_group             the group whose members count as administrators
//   [sdk] session_label_tag       8 hex digits: the U32 session label's protocol tag
//   [sdk] ff03_pair_check         128 hex digits: the test number of caller key pairs, in
//                                 place of the built-in one (optional)
//   [sdk] ff03_controller_keys    a file of the FF03 controllers' moduli, one hex a line
//   [sdk] device_auth_key         the file of the device-authentication key's pieces
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Settings.h"

namespace services {

// The settings file, or nothing when it cannot be read.
std::optional<platform::Settings> CurrentSettings();

// Hex digits (any case, nothing else) as bytes in order; nothing for any other text or
// another length.
std::optional<std::vector<std::uint8_t>> HexBytes(const std::string& text, std::size_t length);

std::optional<std::array<std::uint8_t, 4>> SessionLabelTag();

// The 64-byte test number, least significant byte first: the built-in one (64 zero bytes but
// byte 32, 0xFF) unless the settings name another; nothing when theirs is malformed, zero or
// not below 2^511 (so below every 512-bit modulus).
std::optional<std::array<std::uint8_t, 64>> PairCheckNumber();

// The moduli the FF03 controllers may present.
struct ControllerKeyPins {
    enum class State { kUnset, kUnreadable, kListed } state = State::kUnset;
    std::vector<std::array<std::uint8_t, 64>> moduli;  // little-endian, as FF 81 carries them
};
// [sdk] ff03_controller_keys; a list that cannot be used is reported (ReportSettingFault).
ControllerKeyPins ControllerKeys();
// The largest list of moduli read.
constexpr std::size_t kMaxControllerKeyBytes = 64 * 1024;
// The moduli in the file the setting names, a trust anchor (platform/PathSettings.h) of at
// most kMaxControllerKeyBytes, big-endian hex one a line (blank lines and # comments
// skipped): kUnset when the key is not set; kListed; or kUnreadable, with why naming the key
// and the file, when it is refused, cannot be read or a line is no 64-byte number.
ControllerKeyPins ReadControllerKeys(const platform::Settings& settings, const char* section, const char* key,
                                     std::string* why);

// A line on why a setting or the file it names cannot be used, where the operation that
// failed has no other way to say it: on the standard error and to the library's logger.
void ReportSettingFault(const std::string& line);

}  // namespace services
