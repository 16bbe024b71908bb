// The firmware's side of the 512-byte sector scrambler: data in bytes 0-507, a big-endian
// check sum in 508-509, a marker in 510 and the seed in 511, the first 511 bytes XORed
// with the low bytes of a 16-bit shift register's steps. Its constants are the system's
// one set, read from the shared settings ([sdk] scrambler_marker, scrambler_addend,
// scrambler_tap1..3).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/Settings.h"

namespace emulator::flash {

class Scrambler {
public:
    static constexpr std::size_t kBlock = 512;
    static constexpr std::size_t kData = 508;

    // Nothing, with *error, when a constant is missing or out of range.
    static std::optional<Scrambler> FromSettings(const platform::Settings& settings, std::string* error);
    Scrambler(std::uint8_t marker, std::uint16_t addend, std::array<std::uint8_t, 3> taps)
        : marker_(marker), addend_(addend), taps_(taps)
    {
    }

    // Sum, marker and seed into bytes 508-511 of the block, then scrambled.
    void Encode(std::span<std::uint8_t, kBlock> block, std::uint8_t seed) const;
    // Unscrambled in place; whether sum and marker are right.
    bool Decode(std::span<std::uint8_t, kBlock> block) const;

private:
    std::uint16_t Step(std::uint16_t r) const;
    void Scramble(std::span<std::uint8_t, kBlock> block, std::uint8_t seed) const;
    static std::uint16_t Sum(std::span<const std::uint8_t, kBlock> block);

    std::uint8_t marker_;
    std::uint16_t addend_;
    std::array<std::uint8_t, 3> taps_;
};

}  // namespace emulator::flash
