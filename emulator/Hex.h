// Bytes as hex digits and back, for bank files, selectors and the command log.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace emulator {

// Pairs of hex digits, either case; nothing for an odd count or another character.
std::optional<std::vector<std::uint8_t>> ParseHex(std::string_view hex);
// Lower-case digits, two per byte.
std::string ToHex(std::span<const std::uint8_t> bytes);
// The same digits appended to text.
void AppendHex(std::string& text, std::span<const std::uint8_t> bytes);

}  // namespace emulator
