/*
 * Reads the five numbers within their ranges, then runs the scrambler's own register over all
 * seeds before accepting the set. A set is returned only when both steps succeed.
 */
#include "sdk/crypto/ScramblerConstants.h"

#include <iterator>

#include "sdk/crypto/CSCipher.h"

namespace {

constexpr const char* kSection = "sdk";

}  // namespace

std::optional<std::string> FindConstantKeystream(const ScramblerConstants& constants)
{
    // All zeros and all ones are the register's only fixed points; once reached, the
    // register stays there, so the state after the last step of a block tells.
    const CSCipher cipher(constants);
    // An addend of 0xCDCE shows the case: seed 0x32 gives 0x3232 + 0xCDCE = 0x10000, cut to
    // 0x0000, and the register never leaves it. The 512 steps match the 512 bytes Scramble covers,
    // so a register that sticks only partway through a block is found too.
    for (int seed = 0; seed < 256; ++seed) {
        unsigned short r = cipher.InitRegister(static_cast<unsigned char>(seed));
        for (int i = 0; i < CSCipher::kBlockSize; ++i) r = cipher.StepRegister(r);
        if (r == 0x0000 || r == 0xFFFF) return "seed " + std::to_string(seed) + " gives a constant keystream";
    }
    return std::nullopt;
}

std::optional<ScramblerConstants> LoadScramblerConstants(const platform::Settings& settings, std::string* error)
{
    struct Key {
        const char* name;
        long max;
    };
    // The order matters, as the values are taken by index below: marker, addend, then the three
    // taps. The upper limits make the later narrowing casts lossless and keep each tap inside the
    // 16-bit register.
    static constexpr Key kKeys[] = {{"scrambler_marker", 0xFF}, {"scrambler_addend", 0xFFFF},
                                    {"scrambler_tap1", 15},     {"scrambler_tap2", 15},
                                    {"scrambler_tap3", 15}};
    long values[std::size(kKeys)] = {};
    for (std::size_t i = 0; i < std::size(kKeys); ++i) {
        const auto value = settings.GetInt(kSection, kKeys[i].name, 0, kKeys[i].max);
        if (!value) {
            if (error) *error = std::string("[sdk] ") + kKeys[i].name + ": missing or not a number from 0 to " +
                                std::to_string(kKeys[i].max);
            return std::nullopt;
        }
        values[i] = *value;
    }
    ScramblerConstants constants;
    constants.marker = static_cast<unsigned char>(values[0]);
    constants.addend = static_cast<unsigned short>(values[1]);
    for (int i = 0; i < 3; ++i) constants.taps[i] = static_cast<unsigned char>(values[2 + i]);
    if (const auto why = FindConstantKeystream(constants)) {
        if (error) *error = "[sdk] scrambler constants refused: " + *why;
        return std::nullopt;
    }
    return constants;
}
