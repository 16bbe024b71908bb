/*
 * Hashes a byte stream by buffering partial blocks in the context and compressing whole ones
 * straight from the input. Starts must come before Update, and Finish pads through Update itself,
 * so a finished context needs Starts again. HMAC runs on the same context: the inner hash begins
 * with the ipad block, and HmacFinish restarts the state for the outer hash with the opad block
 * kept since HmacStarts. The one-shot calls chain these steps on a context of their own.
 */
#include "sdk/crypto/CSHA2.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/SecureBytes.h"
#include "sdk/crypto/ByteOrder.h"
#include "sdk/crypto/CpuFeatures.h"
#include "sdk/crypto/Sha256Ni.h"
#include "sdk/crypto/Sha256Portable.h"
#include "sdk/crypto/Sha256Vector.h"

namespace {

constexpr std::uint32_t kInitial256[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};
constexpr std::uint32_t kInitial224[8] = {
    0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939, 0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4,
};

// The padding: 0x80, then zeros.
constexpr unsigned char kPadding[CSHA2::kBlockSize] = {0x80};

int DigestSize(int is224)
{
    return is224 ? CSHA2::kDigest224 : CSHA2::kDigest256;
}

// Whole blocks into the state: on the processor's SHA instructions where it has them, else
// with the schedule in its vector registers where it has AVX2.
void Compress(std::uint32_t state[8], const unsigned char* blocks, std::size_t count)
{
    // Update passes a count of 0 whenever the remaining input does not fill a block.
    if (count == 0) return;
#if defined(__x86_64__)
    if (crypto_cpu::ShaUsable()) return sha256_ni::Compress(state, blocks, count);
    if (crypto_cpu::Avx2Usable()) return sha256_vector::Compress(state, blocks, count);
#endif
    sha256_portable::Compress(state, blocks, count);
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

// Resets only the count, the state and the variant. The buffer needs no clearing, since a count of
// 0 marks it empty, and ipad and opad must survive because HmacFinish calls this before it hashes
// opad.
void CSHA2::Starts(Context& ctx, int is224) const
{
    ctx.total[0] = ctx.total[1] = 0;
    std::memcpy(ctx.state, is224 ? kInitial224 : kInitial256, sizeof ctx.state);
    ctx.is224 = is224;
}

void CSHA2::Process(Context& ctx, const unsigned char block[kBlockSize]) const
{
    Compress(ctx.state, block, 1);
}

void CSHA2::Update(Context& ctx, const unsigned char* input, int length) const
{
    if (length <= 0) return;
    // The low six bits of the count are the bytes waiting in the buffer, so they must be read
    // before the count moves on.
    std::size_t left = ctx.total[0] & (kBlockSize - 1);
    const std::size_t fill = kBlockSize - left;
    auto remaining = static_cast<std::size_t>(length);
    ctx.total[0] += static_cast<std::uint32_t>(length);
    // A sum smaller than what was added has wrapped: 0xFFFFFFF0 plus 0x20 gives 0x10, and the
    // carry goes to the high word.
    if (ctx.total[0] < static_cast<std::uint32_t>(length)) ++ctx.total[1];
    // With 60 bytes waiting and 100 coming, 4 complete the buffer, 64 are compressed in place and
    // 32 are kept. Input too short to complete the buffer skips this and is appended at left
    // below.
    if (left != 0 && remaining >= fill) {
        std::memcpy(ctx.buffer + left, input, fill);
        Process(ctx, ctx.buffer);
        input += fill;
        remaining -= fill;
        left = 0;
    }
    const std::size_t whole = remaining / kBlockSize;
    Compress(ctx.state, input, whole);
    input += whole * kBlockSize;
    remaining -= whole * kBlockSize;
    if (remaining > 0) std::memcpy(ctx.buffer + left, input, remaining);
}

void CSHA2::Finish(Context& ctx, unsigned char* output) const
{
    unsigned char length[8];
    // The length in bits is fixed before padding, because the Updates below also advance the
    // count.
    PutBE64(length, ((std::uint64_t{ctx.total[1]} << 32) | ctx.total[0]) << 3);
    const int last = static_cast<int>(ctx.total[0] & (kBlockSize - 1));
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. With 3 bytes waiting it
    // adds 53 and ends in one block; with 60 it adds 60 and needs two. The most it takes is 64,
    // the size of kPadding.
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
    // A key of exactly 64 bytes is used as it is. The hashed key lives in digest, so digest may be
    // wiped only after the loop below has read it.
    if (keyLength > kBlockSize) {
        Hash(key, keyLength, digest, is224);
        key = digest;
        keyLength = DigestSize(is224);
    }
    std::memset(ctx.ipad, 0x36, kBlockSize);
    std::memset(ctx.opad, 0x5C, kBlockSize);
    // Positions past the key keep the bare 0x36 and 0x5C, which amounts to padding the key with
    // zeros.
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
    // The inner digest is already saved in inner, so the context can be reused for the outer hash.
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
