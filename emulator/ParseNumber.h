// Numbers written as text, in bank files and on command lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace emulator {

// A whole unsigned number in decimal, or in hex after "0x"; nothing for anything else.
std::optional<std::uint64_t> ParseNumber(const std::string& text);

}  // namespace emulator
