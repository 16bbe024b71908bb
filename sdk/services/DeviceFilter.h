// What a drive must be to be listed: each non-empty list must hold the drive's value
// (the low 16 bits of each entry, the low 8 for layout codes), and the INQUIRY product must
// begin with the prefix where identification asks for one.
#pragma once

#include <cstdint>

struct DeviceFilter {
    const std::uint32_t* controllerIds = nullptr;  // default page 382-383, big-endian
    std::uint32_t controllerIdCount = 0;
    const std::uint32_t* firmwareTypes = nullptr;  // default page 154-155, big-endian
    std::uint32_t firmwareTypeCount = 0;
    const std::uint32_t* layoutCodes = nullptr;  // "INFO" page 172
    std::uint32_t layoutCodeCount = 0;
    const char* prefix = nullptr;
    std::uint32_t prefixLength = 0;
    // Pairs at the same position of the two lists: default page 8-9 and 10-11.
    const std::uint32_t* vendorIds = nullptr;
    const std::uint32_t* productIds = nullptr;
    std::uint32_t pairCount = 0;
};
