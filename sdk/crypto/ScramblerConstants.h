// The sector scrambler's constants, one set for the whole system, read from the settings:
// [sdk] scrambler_marker (0-255), scrambler_addend (0-65535) and scrambler_tap1,
// scrambler_tap2, scrambler_tap3 (bit positions 0-15 of the shift register), decimal.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "platform/Settings.h"

struct ScramblerConstants {
    unsigned char marker = 0;
    unsigned short addend = 0;
    std::array<unsigned char, 3> taps{};
};

// Nothing, with the reason in *error, when a key is missing or out of range, or when
// some seed leaves the register stuck at all zeros or all ones (a constant keystream).
std::optional<ScramblerConstants> LoadScramblerConstants(const platform::Settings& settings, std::string* error);

// Why the set gives a constant keystream for some seed, or nothing when it does not.
std::optional<std::string> FindConstantKeystream(const ScramblerConstants& constants);
