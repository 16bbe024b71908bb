/*
 * Expands each 64-byte block into 64 message words, runs the 64 rounds on a copy of the state and
 * adds the result back, so each block starts from the state the one before it left.
 */
#include "sdk/crypto/Sha256Portable.h"

#include <cstring>

#include "platform/SecureBytes.h"
#include "sdk/crypto/ByteOrder.h"
#include "sdk/crypto/Sha256Constants.h"

namespace sha256_portable {
namespace {

// Takes the word by value because RotR32 wants an address, and the callers pass const words.
std::uint32_t R(std::uint32_t w, unsigned char n)
{
    return RotR32(&w, n);
}

// w and v are the caller's scratch, rewritten for each block, so one wipe after the last block
// covers them all.
void CompressOne(std::uint32_t state[8], const unsigned char* block, std::uint32_t w[64], std::uint32_t v[8])
{
    for (int i = 0; i < 16; ++i) w[i] = GetBE32(block + 4 * i);
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = R(w[i - 15], 7) ^ R(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = R(w[i - 2], 17) ^ R(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::memcpy(v, state, 8 * sizeof *v);
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6], h = v[7];
        const std::uint32_t t1 =
            h + (R(e, 6) ^ R(e, 11) ^ R(e, 25)) + ((e & f) ^ (~e & g)) + sha256::kRound[i] + w[i];
        const std::uint32_t t2 = (R(a, 2) ^ R(a, 13) ^ R(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        v[7] = g;
        v[6] = f;
        v[5] = e;
        v[4] = d + t1;
        v[3] = c;
        v[2] = b;
        v[1] = a;
        v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; ++i) state[i] += v[i];
}

}  // namespace

void Compress(std::uint32_t state[8], const unsigned char* blocks, std::size_t count)
{
    std::uint32_t w[64], v[8];
    for (std::size_t n = 0; n < count; ++n) CompressOne(state, blocks + 64 * n, w, v);
    // Both arrays still hold values derived from the message and the state.
    platform::SecureWipe(w, sizeof w);
    platform::SecureWipe(v, sizeof v);
}

}  // namespace sha256_portable
