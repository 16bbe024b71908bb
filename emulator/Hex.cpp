/*
 * Converts between bytes and hex text, reading digits of either case and writing lower case.
 */
#include "emulator/Hex.h"

#include <cerrno>
#include <cctype>
#include <cstdlib>

namespace emulator {
namespace {

int Digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ParseHex(std::string_view hex)
{
    // Refusing odd lengths first keeps hex[i + 1] in range below. Empty text is valid and gives an
    // empty vector, so callers that need bytes must check for that.
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = Digit(hex[i]), low = Digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

std::string ToHex(std::span<const std::uint8_t> bytes)
{
    std::string text;
    AppendHex(text, bytes);
    return text;
}

// Keeps what the text already holds and grows it once; byte 2a is written as '2' (high four bits)
// and then 'a' (low four).
void AppendHex(std::string& text, std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    const std::size_t at = text.size();
    text.resize(at + 2 * bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[at + 2 * i] = kDigits[bytes[i] >> 4];
        text[at + 2 * i + 1] = kDigits[bytes[i] & 15];
    }
}

}  // namespace emulator
