#include "sdk/crypto/Sha256Vector.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <array>
#include <bit>
#include <utility>

#include "platform/SecureBytes.h"
#include "sdk/crypto/Sha256Constants.h"
#include "sdk/crypto/VectorRegisters.h"

namespace sha256_vector {
namespace {

#define SHA_VECTOR_TARGET [[gnu::target("avx2,bmi,bmi2"), gnu::always_inline]] inline

// A pair's message words plus their round constants, as the rounds read them: for each group
// of four rounds, the first block's four words, then the second's (one 128-bit lane each).
using PairSchedule = std::uint32_t[128];

// The round constants laid out as a pair's schedule.
alignas(32) constexpr auto kRoundPairs = [] {
    std::array<std::uint32_t, 128> k{};
    for (int i = 0; i < 128; ++i) k[i] = sha256::kRound[i / 8 * 4 + i % 4];
    return k;
}();

SHA_VECTOR_TARGET __m256i Xor(__m256i a, __m256i b)
{
    return _mm256_xor_si256(a, b);
}

// Group g of both blocks' words, plus their constants, into the pair's schedule.
template <int g>
SHA_VECTOR_TARGET void Store(PairSchedule& wk, __m256i w)
{
    const __m256i k = _mm256_load_si256(reinterpret_cast<const __m256i*>(&kRoundPairs[8 * g]));
    _mm256_store_si256(reinterpret_cast<__m256i*>(&wk[8 * g]), _mm256_add_epi32(w, k));
}

// sigma0 of eight words: rotations by 7 and 18, shift by 3.
SHA_VECTOR_TARGET __m256i SmallSigma0(__m256i x)
{
    return Xor(Xor(Xor(_mm256_srli_epi32(x, 7), _mm256_slli_epi32(x, 25)),
                   Xor(_mm256_srli_epi32(x, 18), _mm256_slli_epi32(x, 14))),
               _mm256_srli_epi32(x, 3));
}

// sigma1 of the words in lanes 0 and 2 of each half, each word doubled into its 64-bit lane
// so that a 64-bit shift rotates it; the results land in lanes 0 and 2.
SHA_VECTOR_TARGET __m256i SmallSigma1OfDoubled(__m256i doubled)
{
    return Xor(Xor(_mm256_srli_epi64(doubled, 17), _mm256_srli_epi64(doubled, 19)), _mm256_srli_epi32(doubled, 10));
}

// Completes words 4g..4g+3 of both blocks from the sixteen before them, held in x[] four to a
// register in turn (x[g % 4] holds words 4g-16..4g-13, replaced by the new ones), and
// stores them plus their constants.
template <int kGroup>
SHA_VECTOR_TARGET void Schedule(__m256i (&x)[4], PairSchedule& wk)
{
    constexpr int g = kGroup;
    __m256i& w16 = x[g % 4];
    const __m256i w12 = x[(g + 1) % 4], w8 = x[(g + 2) % 4], w4 = x[(g + 3) % 4];
    const __m256i lowPair = _mm256_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 8,
                                             9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i highPair = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 8, 9, 10, 11, -1, -1, -1, -1,
                                              -1, -1, -1, -1, 0, 1, 2, 3, 8, 9, 10, 11);
    // w[t-16] + sigma0(w[t-15]) + w[t-7], for t = 4g..4g+3.
    __m256i w = _mm256_add_epi32(w16, SmallSigma0(_mm256_alignr_epi8(w12, w16, 4)));
    w = _mm256_add_epi32(w, _mm256_alignr_epi8(w4, w8, 4));
    // sigma1(w[t-2]): for the first two from the last group, for the other two from those.
    w = _mm256_add_epi32(w, _mm256_shuffle_epi8(SmallSigma1OfDoubled(_mm256_shuffle_epi32(w4, 0xFA)), lowPair));
    w = _mm256_add_epi32(w, _mm256_shuffle_epi8(SmallSigma1OfDoubled(_mm256_shuffle_epi32(w, 0x50)), highPair));
    w16 = w;
    Store<g>(wk, w);
}

// Words 4g..4g+3 of both blocks, also stored plus their constants.
template <int kGroup>
SHA_VECTOR_TARGET __m256i Load(const unsigned char* first, const unsigned char* second, PairSchedule& wk)
{
    constexpr int g = kGroup;
    // Message words are big-endian.
    const __m256i byteSwap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6,
                                              5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 16 * g));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 16 * g));
    const __m256i w = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), byteSwap);
    Store<g>(wk, w);
    return w;
}

// Where the word of role k (0 for a ... 7 for h) is at round i: each round's new a and e
// take the places of its h and d, so the names turn instead of the words moving.
constexpr int At(int i, int k)
{
    return (k - i % 8 + 8) % 8;
}

// Round i, wk its message word plus constant; bc is b ^ c, handed on as the next a ^ b
// that the majority function shares.
template <int i>
SHA_VECTOR_TARGET void Round(std::uint32_t (&v)[8], std::uint32_t& bc, std::uint32_t wk)
{
    const std::uint32_t a = v[At(i, 0)], b = v[At(i, 1)], e = v[At(i, 4)], f = v[At(i, 5)], g = v[At(i, 6)];
    std::uint32_t& d = v[At(i, 3)];
    std::uint32_t& h = v[At(i, 7)];
    h += wk + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) + ((e & f) + (~e & g));
    d += h;
    const std::uint32_t ab = a ^ b;
    h += (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + (b ^ (ab & bc));
    bc = ab;
}

// Rounds 4g..4g+3 of the pair's block (0 or 1), the schedule's group g + 4 made on the way.
template <int kBlock, int kGroup>
SHA_VECTOR_TARGET void Group(std::uint32_t (&v)[8], std::uint32_t& bc, __m256i (&x)[4], PairSchedule& wk)
{
    constexpr int g = kGroup;
    if constexpr (kBlock == 0 && g + 4 < 16) Schedule<g + 4>(x, wk);
    // The rounds read their words back from memory: taken out of the vector registers, as
    // the compiler would, they cost more.
    asm("" ::: "memory");
    constexpr int at = 8 * g + 4 * kBlock;
    Round<4 * g>(v, bc, wk[at]);
    Round<4 * g + 1>(v, bc, wk[at + 1]);
    Round<4 * g + 2>(v, bc, wk[at + 2]);
    Round<4 * g + 3>(v, bc, wk[at + 3]);
}

// The 64 rounds of the pair's block into the state.
template <int kBlock, int... kGroups>
SHA_VECTOR_TARGET void Block(std::uint32_t* state, __m256i (&x)[4], PairSchedule& wk,
                             std::integer_sequence<int, kGroups...>)
{
    std::uint32_t v[8] = {state[0], state[1], state[2], state[3], state[4], state[5], state[6], state[7]};
    std::uint32_t bc = v[1] ^ v[2];
    (Group<kBlock, kGroups>(v, bc, x, wk), ...);
    state[0] += v[0];
    state[1] += v[1];
    state[2] += v[2];
    state[3] += v[3];
    state[4] += v[4];
    state[5] += v[5];
    state[6] += v[6];
    state[7] += v[7];
}

// The blocks two at a time, the last one alone when their count is odd. The first block's
// rounds run among the vector work of both schedules; the second's read what it stored.
// The schedule is this function's own, so that its checked build sees every access in
// bounds; it is wiped before the function returns, and so are the schedule's last sixteen
// words wherever the compiler kept them (the checked builds keep them on the stack). The
// registers are cleared first: the first call of the wipe goes through the dynamic linker,
// which saves them on the stack.
[[gnu::target("avx2,bmi,bmi2")]] void Blocks(std::uint32_t state[8], const unsigned char* blocks, std::size_t count)
{
    alignas(32) PairSchedule wk;
    __m256i x[4];
    while (count > 0) {
        const bool two = count >= 2;
        const unsigned char* second = two ? blocks + 64 : blocks;
        x[0] = Load<0>(blocks, second, wk);
        x[1] = Load<1>(blocks, second, wk);
        x[2] = Load<2>(blocks, second, wk);
        x[3] = Load<3>(blocks, second, wk);
        Block<0>(state, x, wk, std::make_integer_sequence<int, 16>{});
        if (two) Block<1>(state, x, wk, std::make_integer_sequence<int, 16>{});
        blocks += two ? 128 : 64;
        count -= two ? 2 : 1;
    }
    crypto_cpu::ClearWideVectorRegisters();
    platform::SecureWipe(wk, sizeof wk);
    platform::SecureWipe(x, sizeof x);
}

#undef SHA_VECTOR_TARGET

}  // namespace

void Compress(std::uint32_t state[8], const unsigned char* blocks, std::size_t count)
{
    Blocks(state, blocks, count);
}

}  // namespace sha256_vector

#endif
