/*
 * Each take shortens the one view `rest_` from the front, so the next starts where it ended; bytes
 * are copied only when AsText builds a string.
 */
#include "fuzz/FuzzInput.h"

#include <algorithm>
#include <utility>

namespace fuzz {

std::uint8_t FuzzInput::Byte()
{
    if (rest_.empty()) return 0;
    const std::uint8_t b = rest_.front();
    rest_ = rest_.subspan(1);
    return b;
}

std::span<const std::uint8_t> FuzzInput::Part()
{
    const std::size_t n = std::min<std::size_t>(Byte(), rest_.size());
    const auto part = rest_.first(n);
    rest_ = rest_.subspan(n);
    return part;
}

std::string FuzzInput::TextPart()
{
    return AsText(Part());
}

std::span<const std::uint8_t> FuzzInput::Rest()
{
    // Leaves `rest_` empty, so a later Byte gives 0.
    return std::exchange(rest_, {});
}

std::string AsText(std::span<const std::uint8_t> bytes)
{
    return {bytes.begin(), bytes.end()};
}

}  // namespace fuzz
