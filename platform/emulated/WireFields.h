// Typed, bounded reads of the fields of a protocol message. A field that is missing, of
// another type or out of bounds reads as nothing, never as an exception or a default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/emulated/WireFrames.h"

namespace platform::emulated {

std::optional<std::uint64_t> UintField(const Message& m, std::string_view key, std::uint64_t max);
std::optional<bool> BoolField(const Message& m, std::string_view key);
std::optional<std::string> TextField(const Message& m, std::string_view key, std::size_t maxLength);
std::optional<std::vector<std::uint8_t>> BytesField(const Message& m, std::string_view key, std::size_t maxLength);
// The same bytes where the message holds them.
std::optional<std::span<const std::uint8_t>> BytesView(const Message& m, std::string_view key, std::size_t maxLength);
// An array field, or nothing.
const Message* ArrayField(const Message& m, std::string_view key);

Message Bytes(std::span<const std::uint8_t> data);

}  // namespace platform::emulated
