// What HidP_GetCaps tells of a HID interface, worked out from its report descriptor:
// the longest report of each kind (plus the report ID byte, which Windows always
// counts), whether reports carry IDs, and the usage of the first top-level collection.
// The parser takes any bytes: a malformed descriptor gives nothing, never a fault.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace platform {

struct HidReportLayout {
    unsigned inputLength = 0;  // 0 when there is no report of that kind
    unsigned outputLength = 0;
    unsigned featureLength = 0;
    bool numbered = false;  // reports start with a report ID
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
};

std::optional<HidReportLayout> ParseHidReportDescriptor(std::span<const std::uint8_t> descriptor);

// Input and output reports with at least one data byte, and feature reports either
// absent or with one: the report transports divide by length - 1.
bool IsUsableHidLayout(const HidReportLayout& layout);

}  // namespace platform
