// Unsigned numbers as little-endian bytes, as the store keeps them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hiddenapi {

inline void PutLE(unsigned char* p, std::uint64_t value, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline std::uint64_t GetLE(const unsigned char* p, std::size_t bytes)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value |= std::uint64_t{p[i]} << (8 * i);
    return value;
}

}  // namespace hiddenapi
