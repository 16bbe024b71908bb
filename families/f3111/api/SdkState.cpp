/*
 * Both accessors return a function-local static, built on the first call and shared by later ones.
 */
#include "families/f3111/api/SdkState.h"

namespace f3111 {
namespace {

constexpr std::uint32_t kControllerIds[] = {0x2275, 0x2315};
constexpr std::uint32_t kFirmwareTypes[] = {0xFF0D};
constexpr std::uint32_t kLayoutCodes[] = {3, 7, 21, 28, 31, 33};

}  // namespace

SdkState& Sdk()
{
    static SdkState state;
    return state;
}

const DeviceFilter& ServedDevices()
{
    // Each number is the length of the array before it.
    static const DeviceFilter filter{kControllerIds, 2, kFirmwareTypes, 1, kLayoutCodes, 6};
    return filter;
}

}  // namespace f3111
