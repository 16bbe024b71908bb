#include "sdk/crypto/CSHA2.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/SecureBytes.h"
#include "sdk/crypto/ByteOrder.h"

namespace {

constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t kInitial256[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};
constexpr std::uint32_t kInitial224[8] = {
    0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939, 0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4,
};

// The padding: 0x80, then zeros.
constexpr unsigned char kPadding[CSHA2::kBlockSize] = {0x80};

std::uint32_t R(std::uint32_t w, unsigned char n)
{
    return RotR32(&w, n);
}

int DigestSize(int is224)
{
    return is224 ? CSHA2::kDigest224 : CSHA2::kDigest256;
}

// Wipes a context when the one-shot call that owns it returns.
struct WipedContext : CSHA2::Context {
    ~WipedContext() { platform::SecureWipe(static_cast<CSHA2::Context*>(this), sizeof(CSHA2::Context)); }
};

}  // namespace

unsigned int CSHA2::GetU32BE(const unsigned char* bytes, int offset)
{
    return GetBE32(bytes + offset);
}

void CSHA2::PutU32BE(unsigned int value, unsigned char* bytes, int offset)
{
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

void CSHA2::Starts(Context& ctx, int is224) const
{
    ctx.total[0] = ctx.total[1] = 0;
    std::memcpy(ctx.state, is224 ? kInitial224 : kInitial256, sizeof ctx.state);
    ctx.is224 = is224;
}

void CSHA2::Process(Context& ctx, const unsigned char block[kBlockSize]) const
{
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = GetU32BE(block, 4 * i);
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = R(w[i - 15], 7) ^ R(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = R(w[i - 2], 17) ^ R(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t v[8];
    std::memcpy(v, ctx.state, sizeof v);
    for (int i = 0; i < 64; ++i) {
        const auto [a, b, c, d, e, f, g, h] = v;
        const std::uint32_t t1 = h + (R(e, 6) ^ R(e, 11) ^ R(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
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
    for (int i = 0; i < 8; ++i) ctx.state[i] += v[i];
    platform::SecureWipe(w, sizeof w);
    platform::SecureWipe(v, sizeof v);
}

void CSHA2::Update(Context& ctx, const unsigned char* input, int length) const
{
    if (length <= 0) return;
    std::size_t left = ctx.total[0] & (kBlockSize - 1);
    const std::size_t fill = kBlockSize - left;
    auto remaining = static_cast<std::size_t>(length);
    ctx.total[0] += static_cast<std::uint32_t>(length);
    if (ctx.total[0] < static_cast<std::uint32_t>(length)) ++ctx.total[1];
    if (left != 0 && remaining >= fill) {
        std::memcpy(ctx.buffer + left, input, fill);
        Process(ctx, ctx.buffer);
        input += fill;
        remaining -= fill;
        left = 0;
    }
    for (; remaining >= kBlockSize; remaining -= kBlockSize, input += kBlockSize) Process(ctx, input);
    if (remaining > 0) std::memcpy(ctx.buffer + left, input, remaining);
}

void CSHA2::Finish(Context& ctx, unsigned char* output) const
{
    unsigned char length[8];
    PutBE64(length, ((std::uint64_t{ctx.total[1]} << 32) | ctx.total[0]) << 3);
    const int last = static_cast<int>(ctx.total[0] & (kBlockSize - 1));
    Update(ctx, kPadding, last < 56 ? 56 - last : 120 - last);
    Update(ctx, length, sizeof length);
    for (int i = 0; i < DigestSize(ctx.is224) / 4; ++i) PutU32BE(ctx.state[i], output, 4 * i);
}

void CSHA2::Hash(const unsigned char* input, int length, unsigned char* output, int is224) const
{
    WipedContext ctx;
    Starts(ctx, is224);
    Update(ctx, input, length);
    Finish(ctx, output);
}

void CSHA2::HmacStarts(Context& ctx, const unsigned char* key, int keyLength, int is224) const
{
    unsigned char digest[kDigest256];
    if (keyLength > kBlockSize) {
        Hash(key, keyLength, digest, is224);
        key = digest;
        keyLength = DigestSize(is224);
    }
    std::memset(ctx.ipad, 0x36, kBlockSize);
    std::memset(ctx.opad, 0x5C, kBlockSize);
    for (int i = 0; i < keyLength; ++i) {
        ctx.ipad[i] ^= key[i];
        ctx.opad[i] ^= key[i];
    }
    Starts(ctx, is224);
    Update(ctx, ctx.ipad, kBlockSize);
    platform::SecureWipe(digest, sizeof digest);
}

void CSHA2::HmacUpdate(Context& ctx, const unsigned char* input, int length) const
{
    Update(ctx, input, length);
}

void CSHA2::HmacFinish(Context& ctx, unsigned char* output) const
{
    unsigned char inner[kDigest256];
    Finish(ctx, inner);
    Starts(ctx, ctx.is224);
    Update(ctx, ctx.opad, kBlockSize);
    Update(ctx, inner, DigestSize(ctx.is224));
    Finish(ctx, output);
    platform::SecureWipe(inner, sizeof inner);
}

void CSHA2::Hmac(const unsigned char* key, int keyLength, const unsigned char* input, int length,
                 unsigned char* output, int is224) const
{
    WipedContext ctx;
    HmacStarts(ctx, key, keyLength, is224);
    HmacUpdate(ctx, input, length);
    HmacFinish(ctx, output);
}

int CSHA2::HashFile(const char* path, unsigned char* output, int is224) const
{
    if (path == nullptr) return 1;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file) return 1;
    WipedContext ctx;
    Starts(ctx, is224);
    unsigned char piece[1024];
    std::size_t got = 0;
    while ((got = std::fread(piece, 1, sizeof piece, file.get())) > 0) Update(ctx, piece, static_cast<int>(got));
    Finish(ctx, output);
    platform::SecureWipe(piece, sizeof piece);
    return std::ferror(file.get()) ? 2 : 0;
}
