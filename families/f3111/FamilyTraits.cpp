/*
 * Builds one constant record per build on first use and returns it by reference; the counts 2 and
 * 6 must match the product ID arrays.
 */
#include "families/f3111/FamilyTraits.h"

namespace f3111 {
namespace {

constexpr std::uint32_t kProducts3111[] = {0x3111, 0xE111};
constexpr std::uint32_t kProducts3100[] = {0x3100, 0x3200, 0x9901, 0xE100, 0xE200, 0xE901};

}  // namespace

const FamilyTraits& Traits3111()
{
    static const FamilyTraits traits{11, "VE3111:", kProducts3111, 2, false};
    return traits;
}

const FamilyTraits& Traits3100()
{
    static const FamilyTraits traits{10, "ZO3100:", kProducts3100, 6, true};
    return traits;
}

}  // namespace f3111
