// Byte-order routines of the controller SDK: big-endian loads and stores, rotation.
#pragma once

#include <cstdint>

// The four bytes read as a big-endian number.
inline unsigned int GetBE32(const unsigned char* bytes)
{
    return (static_cast<unsigned int>(bytes[0]) << 24) | (static_cast<unsigned int>(bytes[1]) << 16) |
           (static_cast<unsigned int>(bytes[2]) << 8) | static_cast<unsigned int>(bytes[3]);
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
