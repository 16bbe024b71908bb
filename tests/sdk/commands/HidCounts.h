// HID report counts worked out by hand for the data lengths 0, 1, payload - 1, payload,
// payload + 1, 512 and 1024 at each report length: one report per payload (report length
// less its ID byte), and for a sector stream in every 512-byte sector in reports of its own.
#pragma once

#include <array>
#include <cstdint>

namespace commandstest {

struct CountsByHand {
    unsigned reportLength;
    std::array<std::uint32_t, 7> lengths;
    std::array<std::uint32_t, 7> perPayload;
    std::array<std::uint32_t, 7> perSector;
};

inline constexpr CountsByHand kCounts[] = {
    {65, {0, 1, 63, 64, 65, 512, 1024}, {0, 1, 1, 1, 2, 8, 16}, {0, 8, 8, 8, 8, 8, 16}},
    {64, {0, 1, 62, 63, 64, 512, 1024}, {0, 1, 1, 1, 2, 9, 17}, {0, 9, 9, 9, 9, 9, 18}},
    {33, {0, 1, 31, 32, 33, 512, 1024}, {0, 1, 1, 1, 2, 16, 32}, {0, 16, 16, 16, 16, 16, 32}},
};

}  // namespace commandstest
