// Multi-byte fields of command blocks, reports and replies.
#pragma once

#include <cstdint>
#include <span>

namespace emulator {

// The value of up to four bytes, most significant first.
inline std::uint32_t BigEndian(std::span<const std::uint8_t> bytes)
{
    std::uint32_t v = 0;
    for (const std::uint8_t b : bytes) v = v << 8 | b;
    return v;
}

// The value of up to four bytes, least significant first.
inline std::uint32_t LittleEndian(std::span<const std::uint8_t> bytes)
{
    std::uint32_t v = 0;
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) v = v << 8 | *it;
    return v;
}

// value in out's bytes, most significant first.
inline void PutBigEndian(std::span<std::uint8_t> out, std::uint32_t value)
{
    for (auto it = out.rbegin(); it != out.rend(); ++it, value >>= 8) *it = static_cast<std::uint8_t>(value);
}

// value in out's bytes, least significant first.
inline void PutLittleEndian(std::span<std::uint8_t> out, std::uint32_t value)
{
    for (auto it = out.begin(); it != out.end(); ++it, value >>= 8) *it = static_cast<std::uint8_t>(value);
}

}  // namespace emulator
