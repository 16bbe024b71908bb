#include "sdk/crypto/AesNi.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>

#include "platform/SecureBytes.h"
#include "sdk/crypto/Sha256Ni.h"
#include "sdk/crypto/VectorRegisters.h"

namespace aes_ni {
namespace {

constexpr int kMaxRounds = 14;
constexpr std::size_t kBlock = 16;
constexpr std::size_t kParallel = 8;  // blocks in flight in ECB and when decrypting CBC

// Round keys of one call, as the instructions take them; wiped when the call returns.
// Zeroed first, so that no key slot is ever read unset.
struct Schedule {
    __m128i keys[kMaxRounds + 1] = {};
    int rounds = 0;
    ~Schedule() { platform::SecureWipe(keys, sizeof keys); }
};

#define AES_NI_TARGET [[gnu::target("aes,sse4.1"), gnu::always_inline]] inline

AES_NI_TARGET __m128i Load(const unsigned char* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

AES_NI_TARGET void Store(unsigned char* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Words (w0, w0^w1, w0^w1^w2, w0^w1^w2^w3): the chained XOR of the key schedule.
AES_NI_TARGET __m128i PrefixXor(__m128i v)
{
    v = _mm_xor_si128(v, _mm_slli_si128(v, 4));
    return _mm_xor_si128(v, _mm_slli_si128(v, 8));
}

// 128-bit keys: the next round key from the last, RotWord and SubWord of its word 3.
template <int kRcon>
AES_NI_TARGET void Next128(__m128i& k, __m128i* out)
{
    k = _mm_xor_si128(PrefixXor(k), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k, kRcon), 0xFF));
    *out = k;
}

// 256-bit keys: the two round keys after (a, b), the second from SubWord alone.
template <int kRcon>
AES_NI_TARGET void Next256(__m128i& a, __m128i& b, __m128i* out)
{
    a = _mm_xor_si128(PrefixXor(a), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(b, kRcon), 0xFF));
    out[0] = a;
    b = _mm_xor_si128(PrefixXor(b), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(a, 0), 0xAA));
    out[1] = b;
}

// 192-bit keys: six more schedule words from the last six (a: four words, b: two in its
// low half), stored at out.
template <int kRcon>
AES_NI_TARGET void Next192(__m128i& a, __m128i& b, unsigned char* out)
{
    a = _mm_xor_si128(PrefixXor(a), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(b, kRcon), 0x55));
    b = _mm_xor_si128(_mm_xor_si128(b, _mm_slli_si128(b, 4)), _mm_shuffle_epi32(a, 0xFF));
    Store(out, a);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), b);
}

// Each schedule keeps the words it derives from in registers and stores the round keys
// on the side.
AES_NI_TARGET void Expand128(const unsigned char* key, __m128i* k)
{
    __m128i last = Load(key);
    k[0] = last;
    Next128<0x01>(last, k + 1);
    Next128<0x02>(last, k + 2);
    Next128<0x04>(last, k + 3);
    Next128<0x08>(last, k + 4);
    Next128<0x10>(last, k + 5);
    Next128<0x20>(last, k + 6);
    Next128<0x40>(last, k + 7);
    Next128<0x80>(last, k + 8);
    Next128<0x1B>(last, k + 9);
    Next128<0x36>(last, k + 10);
}

// The 52 words of the schedule are written in order; the last step writes two more,
// which still fit in the 60 words of the schedule.
AES_NI_TARGET void Expand192(const unsigned char* key, __m128i* k)
{
    auto* words = reinterpret_cast<unsigned char*>(k);
    __m128i a = Load(key);
    __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(key + 16));
    Store(words, a);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(words + 16), b);
    Next192<0x01>(a, b, words + 24);
    Next192<0x02>(a, b, words + 48);
    Next192<0x04>(a, b, words + 72);
    Next192<0x08>(a, b, words + 96);
    Next192<0x10>(a, b, words + 120);
    Next192<0x20>(a, b, words + 144);
    Next192<0x40>(a, b, words + 168);
    Next192<0x80>(a, b, words + 192);
}

AES_NI_TARGET void Expand256(const unsigned char* key, __m128i* k)
{
    __m128i a = Load(key), b = Load(key + 16);
    k[0] = a;
    k[1] = b;
    Next256<0x01>(a, b, k + 2);
    Next256<0x02>(a, b, k + 4);
    Next256<0x04>(a, b, k + 6);
    Next256<0x08>(a, b, k + 8);
    Next256<0x10>(a, b, k + 10);
    Next256<0x20>(a, b, k + 12);
    k[14] = _mm_xor_si128(PrefixXor(a), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(b, 0x40), 0xFF));
}

// The encryption schedule, or for decrypt the equivalent inverse cipher's: reversed, the
// inner round keys through InvMixColumns.
AES_NI_TARGET void Expand(bool decrypt, const unsigned char* key, int keyLength, Schedule& s)
{
    s.rounds = keyLength / 4 + 6;
    switch (keyLength) {
        case 16: Expand128(key, s.keys); break;
        case 24: Expand192(key, s.keys); break;
        default: Expand256(key, s.keys); break;
    }
    if (!decrypt) return;
    std::reverse(s.keys, s.keys + s.rounds + 1);
    for (int r = 1; r < s.rounds; ++r) s.keys[r] = _mm_aesimc_si128(s.keys[r]);
}

AES_NI_TARGET __m128i Encrypt(const Schedule& s, __m128i b)
{
    b = _mm_xor_si128(b, s.keys[0]);
    for (int r = 1; r < s.rounds; ++r) b = _mm_aesenc_si128(b, s.keys[r]);
    return _mm_aesenclast_si128(b, s.keys[s.rounds]);
}

AES_NI_TARGET __m128i Decrypt(const Schedule& s, __m128i b)
{
    b = _mm_xor_si128(b, s.keys[0]);
    for (int r = 1; r < s.rounds; ++r) b = _mm_aesdec_si128(b, s.keys[r]);
    return _mm_aesdeclast_si128(b, s.keys[s.rounds]);
}

// CBC encryption is a chain, one block after the other: the rounds are unrolled for the
// key size, and the input block meets the first round key before it meets the chain,
// which then waits for one XOR only.
template <int kRounds>
AES_NI_TARGET __m128i EncryptChain(const Schedule& s, __m128i chain, const unsigned char* in, unsigned char* out,
                                   std::size_t blocks)
{
    for (std::size_t b = 0; b < blocks; ++b) {
        __m128i x = _mm_xor_si128(Load(in + kBlock * b), s.keys[0]);
        asm("" : "+x"(x));  // keeps the compiler from moving the chain's XOR first
        x = _mm_xor_si128(x, chain);
#pragma GCC unroll 14
        for (int r = 1; r < kRounds; ++r) x = _mm_aesenc_si128(x, s.keys[r]);
        chain = _mm_aesenclast_si128(x, s.keys[kRounds]);
        Store(out + kBlock * b, chain);
    }
    return chain;
}

// The chain over 64-byte pieces, each compressed into the SHA-256 state before it is
// encrypted: the hash's instructions have no part in the chain, so they fill its wait.
template <int kRounds>
AES_NI_TARGET __m128i EncryptChainHashing(const Schedule& s, __m128i chain, const unsigned char* in, unsigned char* out,
                                          std::size_t count, std::uint32_t shaState[8])
{
    constexpr std::size_t kPiece = 64;
    for (std::size_t p = 0; p < count; ++p) {
        sha256_ni::Compress(shaState, in + kPiece * p, 1);
        chain = EncryptChain<kRounds>(s, chain, in + kPiece * p, out + kPiece * p, kPiece / kBlock);
    }
    return chain;
}

// Decrypts kParallel blocks at once, so the instructions' latency overlaps.
AES_NI_TARGET __m128i DecryptParallel(const Schedule& s, __m128i chain, const unsigned char* in, unsigned char* out)
{
    __m128i c[kParallel], x[kParallel];
#pragma GCC unroll 8
    for (std::size_t i = 0; i < kParallel; ++i) {
        c[i] = Load(in + kBlock * i);  // all loaded before any store: in may be out
        x[i] = _mm_xor_si128(c[i], s.keys[0]);
    }
    for (int r = 1; r < s.rounds; ++r) {
#pragma GCC unroll 8
        for (std::size_t i = 0; i < kParallel; ++i) x[i] = _mm_aesdec_si128(x[i], s.keys[r]);
    }
#pragma GCC unroll 8
    for (std::size_t i = 0; i < kParallel; ++i) {
        x[i] = _mm_aesdeclast_si128(x[i], s.keys[s.rounds]);
        Store(out + kBlock * i, _mm_xor_si128(x[i], i == 0 ? chain : c[i - 1]));
    }
    return c[kParallel - 1];
}

// ECB over kParallel blocks at once, so the instructions' latency overlaps.
template <bool kDecrypt>
AES_NI_TARGET void EcbParallel(const Schedule& s, const unsigned char* in, unsigned char* out)
{
    __m128i x[kParallel];
#pragma GCC unroll 8
    for (std::size_t i = 0; i < kParallel; ++i) x[i] = _mm_xor_si128(Load(in + kBlock * i), s.keys[0]);
    for (int r = 1; r < s.rounds; ++r) {
#pragma GCC unroll 8
        for (std::size_t i = 0; i < kParallel; ++i) {
            x[i] = kDecrypt ? _mm_aesdec_si128(x[i], s.keys[r]) : _mm_aesenc_si128(x[i], s.keys[r]);
        }
    }
#pragma GCC unroll 8
    for (std::size_t i = 0; i < kParallel; ++i) {
        Store(out + kBlock * i, kDecrypt ? _mm_aesdeclast_si128(x[i], s.keys[s.rounds])
                                         : _mm_aesenclast_si128(x[i], s.keys[s.rounds]));
    }
}

#undef AES_NI_TARGET

}  // namespace

[[gnu::target("aes,sse4.1")]] void Ecb(bool decrypt, const unsigned char* key, int keyLength, const unsigned char* in,
                                       unsigned char* out, std::size_t blocks)
{
    {
        Schedule s;
        Expand(decrypt, key, keyLength, s);
        std::size_t b = 0;
        for (; b + kParallel <= blocks; b += kParallel) {
            if (decrypt) {
                EcbParallel<true>(s, in + kBlock * b, out + kBlock * b);
            } else {
                EcbParallel<false>(s, in + kBlock * b, out + kBlock * b);
            }
        }
        for (; b < blocks; ++b) {
            const __m128i x = Load(in + kBlock * b);
            Store(out + kBlock * b, decrypt ? Decrypt(s, x) : Encrypt(s, x));
        }
    }
    crypto_cpu::ClearVectorRegisters();
}

[[gnu::target("aes,sse4.1")]] void Cbc(bool decrypt, const unsigned char* key, int keyLength, unsigned char* iv,
                                       const unsigned char* in, unsigned char* out, std::size_t blocks)
{
    {
        Schedule s;
        Expand(decrypt, key, keyLength, s);
        __m128i chain = Load(iv);
        std::size_t b = 0;
        if (decrypt) {
            for (; b + kParallel <= blocks; b += kParallel) {
                chain = DecryptParallel(s, chain, in + kBlock * b, out + kBlock * b);
            }
            for (; b < blocks; ++b) {
                const __m128i c = Load(in + kBlock * b);
                Store(out + kBlock * b, _mm_xor_si128(Decrypt(s, c), chain));
                chain = c;
            }
        } else {
            switch (s.rounds) {
                case 10: chain = EncryptChain<10>(s, chain, in, out, blocks); break;
                case 12: chain = EncryptChain<12>(s, chain, in, out, blocks); break;
                default: chain = EncryptChain<14>(s, chain, in, out, blocks); break;
            }
        }
        Store(iv, chain);
    }
    crypto_cpu::ClearVectorRegisters();
}

[[gnu::target("aes,sse4.1")]] void CbcEncryptHashing(const unsigned char* key, int keyLength, unsigned char* iv,
                                                     const unsigned char* in, unsigned char* out, std::size_t count,
                                                     std::uint32_t shaState[8])
{
    {
        Schedule s;
        Expand(false, key, keyLength, s);
        __m128i chain = Load(iv);
        switch (s.rounds) {
            case 10: chain = EncryptChainHashing<10>(s, chain, in, out, count, shaState); break;
            case 12: chain = EncryptChainHashing<12>(s, chain, in, out, count, shaState); break;
            default: chain = EncryptChainHashing<14>(s, chain, in, out, count, shaState); break;
        }
        Store(iv, chain);
    }
    crypto_cpu::ClearVectorRegisters();
}

}  // namespace aes_ni

#endif
