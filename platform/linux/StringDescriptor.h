// USB string descriptors as a device sends them, checked before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// UTF-16 units in a 255-byte string descriptor.
inline constexpr std::size_t kMaxDescriptorText = 126;

// The UTF-16LE text of a STRING descriptor: nothing unless its type is 3 and its
// length byte is even, at least 2 and within the bytes received.
std::optional<std::vector<std::uint8_t>> StringDescriptorText(std::span<const std::uint8_t> raw);

// The first language of descriptor 0 (its LANGID list), or nothing.
std::optional<std::uint16_t> FirstLanguage(std::span<const std::uint8_t> raw);

// UTF-8 for UTF-16LE text; nothing when it is not valid UTF-16.
std::optional<std::string> Utf8FromUtf16Le(std::span<const std::uint8_t> text);

}  // namespace platform
