// What tells the 3111 build from the 3100 build: one record per shared library.
#pragma once

#include <cstdint>

namespace f3111 {

struct FamilyTraits {
    int controllerType;            // 11, 10
    const char* prefix;            // "VE3111:", "ZO3100:"
    const std::uint32_t* productIds;  // the listing's filter, all with vendor ID 5C2E
    std::uint32_t productIdCount;
    bool deviceInfoPosted;         // DOV_DD_GetDeviceInfo through the executor, else on the caller's thread
};

inline constexpr std::uint32_t kVendorId = 0x5C2E;

const FamilyTraits& Traits3111();
const FamilyTraits& Traits3100();

}  // namespace f3111
