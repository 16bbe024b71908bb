// Rounding up to a whole multiple, the sizes' common step.
#pragma once

#include <cstdint>

namespace formatter {

// multiple must not be 0.
constexpr std::uint64_t RoundUp(std::uint64_t value, std::uint64_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

}  // namespace formatter
