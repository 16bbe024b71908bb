// Rounding up to a multiple.
#pragma once

#include <limits>

namespace coso {

// The smallest multiple of multiple that is not below value; value itself when
// multiple is 0 or that multiple would not fit.
constexpr unsigned int RoundUp(unsigned int value, unsigned int multiple)
{
    if (multiple == 0) return value;
    const unsigned int rest = value % multiple;
    if (rest == 0 || value > std::numeric_limits<unsigned int>::max() - (multiple - rest)) return value;
    return value + (multiple - rest);
}

}  // namespace coso
