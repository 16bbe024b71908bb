/*
 * Scrambles blocks by XOR with a shift-register stream that depends on the seed and the settings'
 * constants. XOR undoes itself, so Scramble serves both directions: Encode adds sum and marker
 * before it, and Decode checks them after it. The seed has to be stored in clear, as Decode starts
 * from it.
 */
#include "emulator/flash/Scrambler.h"

namespace emulator::flash {

std::optional<Scrambler> Scrambler::FromSettings(const platform::Settings& settings, std::string* error)
{
    const auto get = [&](const char* key, long max) {
        const auto value = settings.GetInt("sdk", key, 0, max);
        if (!value && error) *error = std::string("[sdk] ") + key + " is missing or out of range";
        return value;
    };
    const auto marker = get("scrambler_marker", 0xFF), addend = get("scrambler_addend", 0xFFFF);
    const auto t1 = get("scrambler_tap1", 15), t2 = get("scrambler_tap2", 15), t3 = get("scrambler_tap3", 15);
    if (!marker || !addend || !t1 || !t2 || !t3) return std::nullopt;
    return Scrambler(static_cast<std::uint8_t>(*marker), static_cast<std::uint16_t>(*addend),
                     {static_cast<std::uint8_t>(*t1), static_cast<std::uint8_t>(*t2), static_cast<std::uint8_t>(*t3)});
}

std::uint16_t Scrambler::Step(std::uint16_t r) const
{
    unsigned feedback = 0;
    for (const std::uint8_t tap : taps_) feedback ^= (r >> tap) & 1u;
    // The XOR of the three tap bits enters at bit 15 as the rest moves right; 0x0002 with no tap
    // on bit 1 becomes 0x0001.
    return static_cast<std::uint16_t>(r >> 1 | feedback << 15);
}

void Scrambler::Scramble(std::span<std::uint8_t, kBlock> block, std::uint8_t seed) const
{
    // 0x33 becomes 0x32. Byte 511 keeps the seed as given, and Decode comes through here with the
    // same change.
    if ((seed >> 4) == (seed & 0x0F)) seed ^= 1;  // equal nibbles would repeat the pattern
    std::uint16_t r = static_cast<std::uint16_t>((seed << 8 | seed) + addend_);
    for (int i = 0; i < 256; ++i) r = Step(r);
    for (std::size_t at = kBlock - 1;; at -= 2) {  // odd offsets, downwards
        r = Step(r);
        block[at] ^= static_cast<std::uint8_t>(r);
        // Stops at 1 because the unsigned offset would wrap below zero.
        if (at == 1) break;
    }
    for (std::size_t at = 0; at < kBlock; at += 2) {  // even offsets, upwards
        r = Step(r);
        block[at] ^= static_cast<std::uint8_t>(r);
    }
}

std::uint16_t Scrambler::Sum(std::span<const std::uint8_t, kBlock> block)
{
    std::uint16_t sum = 0;
    // Adds 254 big-endian words modulo 65536.
    for (std::size_t at = 0; at < kData; at += 2) sum = static_cast<std::uint16_t>(sum + (block[at] << 8 | block[at + 1]));
    return sum;
}

void Scrambler::Encode(std::span<std::uint8_t, kBlock> block, std::uint8_t seed) const
{
    const std::uint16_t sum = Sum(block);
    block[508] = static_cast<std::uint8_t>(sum >> 8);
    block[509] = static_cast<std::uint8_t>(sum);
    block[510] = marker_;
    Scramble(block, seed);
    // Scramble also altered byte 511, so the seed goes in afterwards.
    block[511] = seed;
}

bool Scrambler::Decode(std::span<std::uint8_t, kBlock> block) const
{
    Scramble(block, block[511]);
    return (block[508] << 8 | block[509]) == Sum(block) && block[510] == marker_;
}

}  // namespace emulator::flash
