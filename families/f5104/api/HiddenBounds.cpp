/*
 * Checks a page or sector range against the size of its area before a caller sends commands for
 * it, testing from the empty area to the range's end, so the first limit broken decides the code.
 */
#include "families/f5104/api/HiddenBounds.h"

#include "families/f5104/api/Dov5104Result.h"

namespace f5104 {

// In 64 bits, so that a count near 2^32 cannot wrap past the checks.
std::uint32_t CheckPageBounds(std::uint32_t total, std::uint32_t first, std::uint32_t count)
{
    const std::uint64_t t = total, f = first, n = count;
    if (t == 0) return kDovNoArea;
    // With total 10 the caller's pages are 0 to 8: page 8 passes, page 9 gives 25.
    if (f + 2 > t) return kDovFirstBeyondEnd;
    if (n + 1 > t) return kDovCountTooLarge;
    if (f + n + 1 > t) return kDovRangeBeyondEnd;
    return kDovOk;
}

std::uint32_t CheckSectorBounds(std::uint32_t size, std::uint32_t first, std::uint32_t count)
{
    const std::uint64_t s = size, f = first, n = count;
    if (s == 0) return kDovNoArea;
    if (f + 1 > s) return kDovFirstBeyondEnd;
    if (n > s) return kDovCountTooLarge;
    if (f + n > s) return kDovRangeBeyondEnd;
    return kDovOk;
}

}  // namespace f5104
