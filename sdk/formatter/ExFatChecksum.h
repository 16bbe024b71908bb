// The exFAT checksum: for each byte, rotate the sum right by one bit and add the byte.
#pragma once

#include <cstdint>
#include <span>

namespace formatter {

// Over bytes, leaving out the bytes at the given offsets (the boot region skips the
// VolumeFlags and PercentInUse fields).
constexpr std::uint32_t ExFatChecksum(std::span<const std::uint8_t> bytes, std::span<const std::size_t> skipped = {})
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bool skip = false;
        for (const std::size_t s : skipped) skip = skip || s == i;
        if (!skip) sum = ((sum >> 1) | (sum << 31)) + bytes[i];
    }
    return sum;
}

}  // namespace formatter
