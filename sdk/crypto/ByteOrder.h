// Byte-order routines of the controller SDK: big- and little-endian loads and stores, rotation.
#pragma once

#include <cstdint>

// The four bytes read as a big-endian number.
inline unsigned int GetBE32(const unsigned char* bytes)
{
    return (static_cast<unsigned int>(bytes[0]) << 24) | (static_cast<unsigned int>(bytes[1]) << 16) |
           (static_cast<unsigned int>(bytes[2]) << 8) | static_cast<unsigned int>(bytes[3]);
}

// The low `size` bytes of value stored least significant first.
inline void PutLE(unsigned char* bytes, std::uint64_t value, unsigned int size)
{
    for (unsigned int i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The `size` bytes read as a little-endian number.
inline std::uint64_t GetLE(const unsigned char* bytes, unsigned int size)
{
    std::uint64_t value = 0;
    for (unsigned int i = 0; i < size; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
    return value;
}

// The value stored as eight bytes, most significant first.
inline void PutBE64(unsigned char* bytes, std::uint64_t value)
{
    for (int i = 7; i >= 0; --i) {
        bytes[i] = static_cast<unsigned char>(value);
        value >>= 8;
    }
}

// The word rotated right by count modulo 32.
inline unsigned int RotR32(const unsigned int* word, unsigned char count)
{
    const unsigned int n = count % 32u;
    return n == 0 ? *word : (*word >> n) | (*word << (32u - n));
}
