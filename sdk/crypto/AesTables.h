// The lookup tables of FIPS 197, built at compile time over GF(2^8) modulo 0x11B.
// Round-table words hold a column with row 0 in the low byte (little-endian loads).
#pragma once

#include <array>
#include <cstdint>

namespace aes_tables {

struct Tables {
    std::array<std::uint8_t, 256> sbox{};
    std::array<std::uint8_t, 256> inverseSbox{};
    std::array<std::array<std::uint32_t, 256>, 4> forward{};  // SubBytes and MixColumns, per row
    std::array<std::array<std::uint32_t, 256>, 4> inverse{};  // InvSubBytes and InvMixColumns, per row
    std::array<std::uint32_t, 10> roundConstants{};
};

constexpr std::uint8_t Times(std::uint8_t a, std::uint8_t b)
{
    std::uint8_t product = 0;
    while (b != 0) {
        if (b & 1) product ^= a;
        a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
        b >>= 1;
    }
    return product;
}

constexpr std::uint32_t RotL8(std::uint32_t w)
{
    return (w << 8) | (w >> 24);
}

constexpr std::uint32_t Column(std::uint8_t r0, std::uint8_t r1, std::uint8_t r2, std::uint8_t r3)
{
    return r0 | (std::uint32_t{r1} << 8) | (std::uint32_t{r2} << 16) | (std::uint32_t{r3} << 24);
}

constexpr Tables Make()
{
    Tables t;
    // Multiplicative inverses by walking the powers of the generator 3.
    std::array<std::uint8_t, 256> power{}, log{};
    std::uint8_t x = 1;
    for (int i = 0; i < 255; ++i) {
        power[i] = x;
        log[x] = static_cast<std::uint8_t>(i);
        x = Times(x, 3);
    }
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t inv = i == 0 ? 0 : power[(255 - log[i]) % 255];
        // Affine transformation: b ^ rotl(b,1) ^ rotl(b,2) ^ rotl(b,3) ^ rotl(b,4) ^ 0x63.
        std::uint8_t s = inv;
        for (int k = 1; k <= 4; ++k) s ^= static_cast<std::uint8_t>((inv << k) | (inv >> (8 - k)));
        s ^= 0x63;
        t.sbox[i] = s;
        t.inverseSbox[s] = static_cast<std::uint8_t>(i);
    }
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t s = t.sbox[i];
        const std::uint8_t v = t.inverseSbox[i];
        t.forward[0][i] = Column(Times(s, 2), s, s, Times(s, 3));
        t.inverse[0][i] = Column(Times(v, 14), Times(v, 9), Times(v, 13), Times(v, 11));
        for (int row = 1; row < 4; ++row) {
            t.forward[row][i] = RotL8(t.forward[row - 1][i]);
            t.inverse[row][i] = RotL8(t.inverse[row - 1][i]);
        }
    }
    std::uint8_t rc = 1;
    for (auto& c : t.roundConstants) {
        c = rc;
        rc = Times(rc, 2);
    }
    return t;
}

inline constexpr Tables kTables = Make();

}  // namespace aes_tables
