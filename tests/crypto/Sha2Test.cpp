/*
 * Checks CSHA2's SHA-224, SHA-256, HMAC and file hashing, and the big-endian and rotation helpers,
 * against published vectors, OpenSSL and values worked out in place. The parameterized tests run
 * once for each compression path: the fixture narrows the allowed processor features before a body
 * and widens them again after it, because the hashing calls themselves take no such choice. Small
 * helpers wrap the one-call forms into functions that return byte vectors, so one comparison
 * covers both length and content. Random inputs come from fixed seeds, so a failing length or key
 * comes back on the next run.
 */
#include "sdk/crypto/CSHA2.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>

#include "sdk/crypto/ByteOrder.h"
#include "sdk/crypto/CpuFeatures.h"
#include "sdk/crypto/Sha256Constants.h"
#include "tests/crypto/Hex.h"
#include "tests/crypto/TestFolder.h"
#include "tests/support/SecretResidue.h"

namespace {

// The flag is the one CSHA2 takes: nonzero means SHA-224 with 28 bytes, zero SHA-256 with 32.
int DigestSize(int is224)
{
    return is224 ? CSHA2::kDigest224 : CSHA2::kDigest256;
}

// The buffer is exactly as long as the digest. The length goes in as an int, so a message has to
// stay below 2 GiB.
Bytes Hash(const Bytes& message, int is224)
{
    Bytes out(static_cast<std::size_t>(DigestSize(is224)));
    CSHA2().Hash(message.data(), static_cast<int>(message.size()), out.data(), is224);
    return out;
}

// The reference result. OpenSSL reports the digest's length in n, and the oversized buffer is cut
// to it. The check is an EXPECT because gtest's ASSERT macros only work in functions returning
// void.
Bytes OpenSslHash(const Bytes& message, int is224)
{
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    EXPECT_EQ(EVP_Digest(message.data(), message.size(), out.data(), &n, is224 ? EVP_sha224() : EVP_sha256(), nullptr), 1);
    out.resize(n);
    return out;
}

Bytes Hmac(const Bytes& key, const Bytes& message, int is224)
{
    Bytes out(static_cast<std::size_t>(DigestSize(is224)));
    CSHA2().Hmac(key.data(), static_cast<int>(key.size()), message.data(), static_cast<int>(message.size()), out.data(),
                 is224);
    return out;
}

// The vector's constructor wants the count first, so the arguments swap here. Braces would make a
// list of two elements instead of n copies.
Bytes Repeat(unsigned char byte, std::size_t n)
{
    return Bytes(n, byte);
}

// A compression path of the SHA-256 code: the features it needs, all others switched off.
struct Path {
    // Ends up in the test's name, where gtest accepts only letters, digits and underscores.
    const char* name;
    // A set of crypto_cpu bits; 0 asks for nothing, which leaves the portable code.
    unsigned features;
};

// gtest finds this by argument-dependent lookup, so it must stay in Path's namespace. Without it a
// failure would print the struct's raw bytes.
void PrintTo(const Path& path, std::ostream* out)
{
    *out << path.name;
}

// The known-answer and OpenSSL tables run on each path the processor has; the others skip.
class Sha256Path : public testing::TestWithParam<Path> {
protected:
    void SetUp() override
    {
        const unsigned needed = GetParam().features;
        // Every needed bit must be there, not just one of them. With 0 the test is 0 != 0, so the
        // portable path is never skipped. GTEST_SKIP returns from SetUp, so the Allow below is not
        // reached for a path the processor lacks.
        if ((crypto_cpu::Available() & needed) != needed) GTEST_SKIP() << "the processor lacks " << GetParam().name;
        crypto_cpu::Allow(needed);
    }
    // gtest calls this after a skip or a failure too, so a narrowed set doesn't leak into the next
    // test.
    void TearDown() override { crypto_cpu::Allow(crypto_cpu::kAll); }
};

INSTANTIATE_TEST_SUITE_P(Paths, Sha256Path,
                         testing::Values(Path{"Portable", 0}, Path{"Avx2", crypto_cpu::kAvx2},
                                         Path{"ShaInstructions", crypto_cpu::kSha}),
                         [](const testing::TestParamInfo<Path>& info) { return std::string(info.param.name); });

// The lengths pick different paddings. 3 bytes share one block with it; 56 bytes leave no room for
// the 9 bytes of marker and length, so a second block follows; 1000000 bytes are exactly 15625
// blocks, and the padding gets a block of its own.
TEST_P(Sha256Path, Fips180ExamplesForBothSizes)
{
    struct Case {
        Bytes message;
        const char* sha224;
        const char* sha256;
    };
    const Case cases[] = {
        {Text("abc"), "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {Text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {Repeat('a', 1000000), "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToHex(Hash(c.message, 1)), c.sha224) << c.message.size();
        EXPECT_EQ(ToHex(Hash(c.message, 0)), c.sha256) << c.message.size();
    }
}

TEST_P(Sha256Path, EveryLengthUpTo200MatchesOpenSslInOneCallAndInPieces)
{
    std::mt19937 random(180);
    Bytes data(200);
    for (auto& b : data) b = static_cast<unsigned char>(random());
    // One const object serves every message: the running state is in the Context, which must go
    // through Starts, then Update, then Finish.
    const CSHA2 sha;
    for (std::size_t length = 0; length <= data.size(); ++length) {
        const Bytes message(data.begin(), data.begin() + static_cast<long>(length));
        for (const int is224 : {1, 0}) {
            const Bytes expected = OpenSslHash(message, is224);
            ASSERT_EQ(Hash(message, is224), expected) << length << " bytes, is224 " << is224;

            // Pieces that straddle the block boundary in every way, and an empty update.
            CSHA2::Context ctx;
            sha.Starts(ctx, is224);
            // For 200 bytes the cut is 66: the first piece is a block and 2 bytes, the last one
            // 134 bytes, of which 62 complete the second block. Below 3 bytes the cut is 0 and the
            // first piece is empty as well.
            const std::size_t cut = length / 3;
            sha.Update(ctx, message.data(), static_cast<int>(cut));
            sha.Update(ctx, message.data(), 0);
            sha.Update(ctx, message.data() + cut, static_cast<int>(length - cut));
            Bytes pieces(static_cast<std::size_t>(DigestSize(is224)));
            sha.Finish(ctx, pieces.data());
            ASSERT_EQ(pieces, expected) << length << " bytes in pieces";
        }
    }
}

// Runs of many blocks, each different, so that blocks compressed together never share a
// schedule; lengths on and around block boundaries; whole and in pieces of random sizes, so
// that runs of odd and even counts start after a partial block.
TEST_P(Sha256Path, ManyBlocksWholeAndInPiecesMatchOpenSsl)
{
    std::mt19937 random(2565);
    // Just enough for the longest case below, 40 blocks and 56 bytes.
    Bytes data(64 * 40 + 56);
    for (auto& b : data) b = static_cast<unsigned char>(random());
    const CSHA2 sha;
    for (const int blocks : {4, 5, 7, 8, 16, 17, 33, 40}) {
        // A tail of 55 bytes is the longest whose padding still fits its block (55 + 1 + 8 = 64);
        // 56 forces another one.
        for (const int past : {-1, 0, 1, 55, 56}) {
            const auto length = static_cast<std::size_t>(64 * blocks + past);
            const Bytes message(data.begin(), data.begin() + static_cast<long>(length));
            const Bytes expected = OpenSslHash(message, 0);
            ASSERT_EQ(Hash(message, 0), expected) << length << " bytes";

            CSHA2::Context ctx;
            sha.Starts(ctx, 0);
            for (std::size_t at = 0; at < length;) {
                // Between 1 and 300 bytes, cut to what is left. It is never 0, so the loop always
                // advances.
                const std::size_t piece = std::min<std::size_t>(length - at, 1 + random() % 300);
                sha.Update(ctx, message.data() + at, static_cast<int>(piece));
                at += piece;
            }
            Bytes pieces(CSHA2::kDigest256);
            sha.Finish(ctx, pieces.data());
            ASSERT_EQ(pieces, expected) << length << " bytes in pieces";
        }
    }
}

// A message short enough to share its one block with the padding: once its hash is out, the
// stack the compression used holds none of that block's words, its schedule, the schedule
// plus the round constants, nor the rounds' last working values.
TEST_P(Sha256Path, AShortSecretLeavesNothingOfItsBlockOnTheStack)
{
    std::mt19937 random(4040);
    Bytes secret(40);
    for (auto& b : secret) b = static_cast<unsigned char>(random());
    Bytes block = secret;
    // Growing fills with zeros, which is the padding between the marker byte and the length.
    block.resize(64);
    block[40] = 0x80;
    block[62] = 0x01;  // 320 bits
    block[63] = 0x40;
    std::uint32_t w[64], wk[64];
    for (int t = 0; t < 64; ++t) {
        // The first 16 words are the block itself, read big-endian; each later one comes from four
        // earlier words, with sums wrapping at 32 bits.
        w[t] = t < 16 ? GetBE32(block.data() + 4 * t)
                      : w[t - 16] + (std::rotr(w[t - 15], 7) ^ std::rotr(w[t - 15], 18) ^ (w[t - 15] >> 3)) +
                            w[t - 7] + (std::rotr(w[t - 2], 17) ^ std::rotr(w[t - 2], 19) ^ (w[t - 2] >> 10));
        wk[t] = w[t] + sha256::kRound[t];
    }

    // Only its address matters: the searches below start from it and cover 16 KiB of stack.
    std::uint8_t top = 0;
    const Bytes digest = testsupport::BelowPad([&] { return Hash(secret, 0); });
    const std::uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::uint32_t working[8];
    // Compression ends by adding the working values to the state it began with. With a single
    // block that state is the initial one, so subtracting it, modulo 2^32, gives the values back.
    for (int i = 0; i < 8; ++i) working[i] = GetBE32(digest.data() + 4 * i) - initial[i];

    // Here n counts words, and they are searched for as they lie in memory, in the processor's own
    // byte order.
    const auto left = [&](const std::uint32_t* words, std::size_t n) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(words);
        return testsupport::StackBelowHolding(&top, 16 * 1024, {bytes, 4 * n});
    };
    // Four words are 16 bytes, the width of one 128-bit vector register; 16 groups cover all 64
    // words.
    for (int g = 0; g < 16; ++g) {
        EXPECT_FALSE(left(w + 4 * g, 4)) << "words " << 4 * g << " to " << 4 * g + 3 << " of the schedule";
        EXPECT_FALSE(left(wk + 4 * g, 4)) << "words " << 4 * g << " to " << 4 * g + 3 << " plus their constants";
    }
    EXPECT_FALSE(left(working, 8)) << "the working values";
}

TEST_P(Sha256Path, HmacRfc4231Cases)
{
    struct Case {
        Bytes key;
        Bytes data;
        const char* sha224;
        const char* sha256;
    };
    // Longer than the 64-byte block, so HMAC hashes the key before using it.
    const Bytes bigKey = Repeat(0xaa, 131);
    const Case cases[] = {
        {Repeat(0x0b, 20), Text("Hi There"), "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {Text("Jefe"), Text("what do ya want for nothing?"), "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {Repeat(0xaa, 20), Repeat(0xdd, 50), "7fb3cb3588c6c1f6ffa9694d7d6ad2649365b0c1f65d69d1ec8333ea",
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Repeat(0xcd, 50),
         "6c11506874013cac6a2abc1bb382627cec6a90d86efc012de7afec5a",
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        // Case 5 publishes 128-bit truncations.
        {Repeat(0x0c, 20), Text("Test With Truncation"), "0e2aea68a90c8d37c988bcdb9fca6fa8",
         "a3b6167473100ee06e0c796c2955552b"},
        {bigKey, Text("Test Using Larger Than Block-Size Key - Hash Key First"),
         "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {bigKey,
         Text("This is a test using a larger than block-size key and a larger than block-size data. "
              "The key needs to be hashed before being used by the HMAC algorithm."),
         "3a854166ac5d9f023f54d517d0b39dbd946770db9c2b95c9f6f565d1",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const Case& c : cases) {
        // Cut to the published length: 32 hex digits for the truncated case, the whole digest for
        // the rest.
        EXPECT_EQ(ToHex(Hmac(c.key, c.data, 1)).substr(0, std::strlen(c.sha224)), c.sha224) << c.key.size();
        EXPECT_EQ(ToHex(Hmac(c.key, c.data, 0)).substr(0, std::strlen(c.sha256)), c.sha256) << c.key.size();
    }
}

TEST_P(Sha256Path, HmacKeysAroundTheBlockSizeMatchOpenSsl)
{
    std::mt19937 random(2104);
    Bytes message(100);
    for (auto& b : message) b = static_cast<unsigned char>(random());
    // 64 bytes is the longest key used as it is, 65 the shortest that is hashed first; 0 leaves a
    // key block of zeros only.
    for (const std::size_t keyLength : {0u, 1u, 63u, 64u, 65u, 131u}) {
        Bytes key(keyLength);
        for (auto& b : key) b = static_cast<unsigned char>(random());
        for (const int is224 : {1, 0}) {
            Bytes expected(EVP_MAX_MD_SIZE);
            unsigned int n = 0;
            ASSERT_NE(HMAC(is224 ? EVP_sha224() : EVP_sha256(), key.data(), static_cast<int>(key.size()),
                           message.data(), message.size(), expected.data(), &n),
                      nullptr);
            expected.resize(n);
            EXPECT_EQ(Hmac(key, message, is224), expected) << keyLength << "-byte key, is224 " << is224;
        }
    }
}

TEST(CSHA2, HashFileResults)
{
    TestFolder folder;
    std::string content(5000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    const auto file = folder.Write("data.bin", content);
    // What comes out when no byte could be read: the digest of the empty message.
    const auto empty = Hash(Bytes{}, 0);
    struct Case {
        std::string path;
        int result;
        Bytes digest;  // empty: output untouched
    };
    // Result 1, for a file that can't be opened, leaves the output alone; result 2, for a failed
    // read, still writes a digest.
    const Case cases[] = {
        {file.string(), 0, Hash(Bytes(content.begin(), content.end()), 0)},
        {(folder / "missing.bin").string(), 1, {}},
        // A folder opens but every read fails.
        {folder.Path().string(), 2, empty},
    };
    for (const Case& c : cases) {
        // The fill value shows whether HashFile wrote to the buffer.
        Bytes out(32, 0xEE);
        EXPECT_EQ(CSHA2().HashFile(c.path.c_str(), out.data(), 0), c.result) << c.path;
        EXPECT_EQ(out, c.digest.empty() ? Bytes(32, 0xEE) : c.digest) << c.path;
    }
    Bytes out224(28);
    EXPECT_EQ(CSHA2().HashFile(file.c_str(), out224.data(), 1), 0);
    EXPECT_EQ(out224, OpenSslHash(Bytes(content.begin(), content.end()), 1));
}

TEST(ByteOrder, BigEndianLoadsStoresAndRotation)
{
    // Four different bytes, so a load in little-endian order would show as 0x78563412.
    const unsigned char bytes[] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(GetBE32(bytes), 0x12345678u);

    unsigned char stored[8] = {};
    PutBE64(stored, 0x0102030405060708ull);
    EXPECT_EQ(ToHex(stored, 8), "0102030405060708");

    struct Case {
        unsigned int word;
        unsigned char count;
        unsigned int result;
    };
    // The count works modulo 32: 32 changes nothing and 40 gives the same as 8. Rotating right by
    // 31 equals rotating left by 1, which turns 0x80000001 into 3.
    const Case cases[] = {
        {1, 1, 0x80000000u}, {1, 32, 1}, {0x12345678u, 0, 0x12345678u}, {0x12345678u, 8, 0x78123456u},
        {0x12345678u, 40, 0x78123456u}, {0x80000001u, 31, 0x00000003u},
    };
    // RotR32 reads the word through a pointer. The count is an unsigned char and would print as a
    // character without the int.
    for (const Case& c : cases) EXPECT_EQ(RotR32(&c.word, c.count), c.result) << c.word << " by " << int{c.count};
}

}  // namespace
