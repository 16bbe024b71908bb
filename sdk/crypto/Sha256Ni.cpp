#include "sdk/crypto/Sha256Ni.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <utility>

#include "platform/SecureBytes.h"
#include "sdk/crypto/Sha256Constants.h"
#include "sdk/crypto/VectorRegisters.h"

namespace sha256_ni {
namespace {

#define SHA_NI_TARGET [[gnu::target("sha,ssse3,sse4.1"), gnu::always_inline]] inline

// Four rounds 4i..4i+3. The message words of group i are in w[i % 4]; on the way the
// group after it is completed (from i = 3 on) and a later one started (up to i = 12),
// so that each group is ready when its rounds come.
template <int kGroup>
SHA_NI_TARGET void Rounds(__m128i& abef, __m128i& cdgh, __m128i* w)
{
    constexpr int i = kGroup;
    __m128i& current = w[i % 4];
    __m128i k = _mm_add_epi32(current, _mm_load_si128(reinterpret_cast<const __m128i*>(sha256::kRound + 4 * i)));
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
    if constexpr (i >= 3 && i <= 14) {
        __m128i& next = w[(i + 1) % 4];
        next = _mm_add_epi32(next, _mm_alignr_epi8(current, w[(i + 3) % 4], 4));
        next = _mm_sha256msg2_epu32(next, current);
    }
    k = _mm_shuffle_epi32(k, 0x0E);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, k);
    if constexpr (i >= 1 && i <= 12) {
        __m128i& previous = w[(i + 3) % 4];
        previous = _mm_sha256msg1_epu32(previous, current);
    }
}

template <int... kGroups>
SHA_NI_TARGET void AllRounds(__m128i& abef, __m128i& cdgh, __m128i* w, std::integer_sequence<int, kGroups...>)
{
    (Rounds<kGroups>(abef, cdgh, w), ...);
}

#undef SHA_NI_TARGET

}  // namespace

[[gnu::target("sha,ssse3,sse4.1")]] void Compress(std::uint32_t state[8], const unsigned char* blocks,
                                                  std::size_t count)
{
    // Message words are big-endian.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The instructions keep the state as (A, B, E, F) and (C, D, G, H), A in the top lane.
    const __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    // The message words and their schedule, wiped at the end wherever the compiler kept them
    // (the release build loads them through the stack, the checked builds keep them there).
    __m128i w[4];
    for (std::size_t n = 0; n < count; ++n, blocks += 64) {
        const __m128i abefBefore = abef, cdghBefore = cdgh;
        for (int g = 0; g < 4; ++g) {
            w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * g)), byteSwap);
        }
        AllRounds(abef, cdgh, w, std::make_integer_sequence<int, 16>{});
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
    // The registers first: the first call of the wipe goes through the dynamic linker, which
    // saves them on the stack.
    crypto_cpu::ClearVectorRegisters();
    platform::SecureWipe(w, sizeof w);
}

}  // namespace sha256_ni

#endif
