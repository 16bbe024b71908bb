// The session handle cipher and the command MAC against the openssl CLI.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <random>

#include "sdk/services/CUDVDevice_U32.h"
#include "tests/sdk/services/FailingRandom.h"
#include "tests/sdk/services/OpenSsl.h"
#include "tests/sdk/services/ServicesTestSupport.h"

namespace {

using servicestest::OpenSsl;

// A fixed seed gives the same bytes on each run, and the standard fixes the output of mt19937, so
// a failure can be repeated. Different seeds keep the key, message and record apart.
Bytes Pattern(std::size_t n, unsigned seed)
{
    std::mt19937 generator(seed);
    Bytes bytes(n);
    for (auto& b : bytes) b = static_cast<unsigned char>(generator());
    return bytes;
}

Bytes Sha256(const Bytes& data)
{
    Bytes digest(SHA256_DIGEST_LENGTH);
    SHA256(data.data(), data.size(), digest.data());
    return digest;
}

// Rebuilds the key and IV independently and lets the CLI undo the cipher: the AES key is SHA-256
// of the secret, and the IV is the first 16 bytes of SHA-256 of that key.
TEST(SessionHandle, OpensslDecryptsTheHandleUnderTheDigestsOfTheSecret)
{
    const Bytes secret = Pattern(64, 1);
    const Bytes k = Sha256(secret);
    const Bytes v = Sha256(k);
    const Bytes iv(v.begin(), v.begin() + 16);
    Bytes record = Pattern(128, 2);
    // Encryption overwrites the first 29 bytes of the record it is given, so the earlier content
    // is kept for comparison.
    const Bytes original = record;
    Bytes cipher(128);
    ASSERT_TRUE(CUDVDevice_U32::EncryptSessionHandle(cipher.data(), record.data(), secret.data(), 64));
    EXPECT_NE(Bytes(record.begin(), record.begin() + 29), Bytes(original.begin(), original.begin() + 29))
        << "the filler is drawn afresh";
    EXPECT_EQ(Bytes(record.begin() + 29, record.end()), Bytes(original.begin() + 29, original.end()));

    TestFolder folder;
    const auto in = folder.Write("handle", std::string(cipher.begin(), cipher.end()));
    const auto out = folder / "record";
    // The record is 128 bytes, exactly 8 AES blocks, and carries no padding block; without -nopad
    // openssl would try to strip one. The output must equal the record as it stands after the
    // call, new filler included.
    ASSERT_TRUE(OpenSsl({"enc", "-d", "-aes-256-cbc", "-nopad", "-K", ToHex(k), "-iv", ToHex(iv), "-in", in, "-out", out}));
    EXPECT_EQ(servicestest::ReadFile(out), record);

    Bytes again(128), copy = original, opened(128);
    // Starts again from the same record. The filler sits in the first block, and CBC carries its
    // change into the blocks after it.
    ASSERT_TRUE(CUDVDevice_U32::EncryptSessionHandle(again.data(), copy.data(), secret.data(), 64));
    EXPECT_NE(again, cipher) << "two handles of one record differ";
    // Only bytes from 29 on can be compared with the original, since the filler was replaced
    // before encryption.
    CUDVDevice_U32::DecryptSessionHandle(opened.data(), again.data(), secret.data(), 64);
    EXPECT_EQ(Bytes(opened.begin() + 29, opened.end()), Bytes(original.begin() + 29, original.end()));
}

// Filler that is not fresh would make the handle of a record repeatable: when the secure
// source fails, no handle is made.
TEST(SessionHandle, AFailedRandomSourceMakesNoHandle)
{
    const Bytes secret = Pattern(64, 1);
    Bytes record = Pattern(128, 2);
    const Bytes original = record;
    // A recognisable fill, so that a single byte of output would show.
    const Bytes untouched(128, 0xA5);
    Bytes cipher = untouched;
    {
        // The failing source lasts only for this block; the checks below run after it is gone.
        const servicestest::ScopedFailingRandom failing;
        EXPECT_FALSE(CUDVDevice_U32::EncryptSessionHandle(cipher.data(), record.data(), secret.data(), 64));
    }
    EXPECT_EQ(cipher, untouched) << "no cipher text was written";
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 29), Bytes(29, 0)) << "the filler drawn so far is wiped";
    EXPECT_EQ(Bytes(record.begin() + 29, record.end()), Bytes(original.begin() + 29, original.end()));
}

// Builds the covered message by hand in the order leading unit, pages, 480-byte unit, CDB, user,
// domain, zeros, and compares its HMAC-SHA-256 with the computed one. The closing part fills one
// 512-byte unit: 480 + 12 + 1 + 1 + 18 = 512.
TEST(CommandMac, EqualsOpensslHmacOverTheMessageItCovers)
{
    const Bytes key = Pattern(32, 3);
    const Bytes unit = Pattern(480, 4);
    const Bytes leading = Pattern(512, 5);
    const Bytes cdb = {0xF3, 0xE5, 0x11, 0, 0, 0, 0, 1, 0, 0, 0, 1};  // byte 1 counts with its low five bits
    struct Row {
        std::uint32_t pages;
        bool leadingUnit;
    };
    // Covers no pages, one and many, and the leading unit both with and without pages, so that a
    // null pointer for either part is exercised.
    const Row rows[] = {{0, false}, {1, false}, {64, false}, {1, true}, {0, true}};
    for (const Row& r : rows) {
        const Bytes pages = Pattern(512 * r.pages, 6);
        Bytes message;
        if (r.leadingUnit) message.insert(message.end(), leading.begin(), leading.end());
        message.insert(message.end(), pages.begin(), pages.end());
        message.insert(message.end(), unit.begin(), unit.end());
        Bytes block = cdb;
        // 0xE5 & 0x1F is 0x05. The method below gets the CDB with 0xE5 still in it, so it must do
        // this masking itself.
        block[1] &= 0x1F;
        message.insert(message.end(), block.begin(), block.end());
        message.push_back(1);    // user
        message.push_back(131);  // domain
        message.insert(message.end(), 18, 0);

        TestFolder folder;
        const auto in = folder.Write("message", std::string(message.begin(), message.end()));
        const auto out = folder / "mac";
        ASSERT_TRUE(OpenSsl({"dgst", "-sha256", "-mac", "HMAC", "-macopt", "hexkey:" + ToHex(key), "-binary", "-out",
                             out, in}));
        Bytes mac(32);
        CUDVDevice_U32::ComputeCommandMac(mac.data(), key.data(), r.pages ? pages.data() : nullptr, r.pages,
                                          unit.data(), cdb.data(), 1, 131, r.leadingUnit ? leading.data() : nullptr);
        EXPECT_EQ(mac, servicestest::ReadFile(out)) << r.pages << " pages, leading unit " << r.leadingUnit;
    }
}

// The lengths lie on both sides of 32 and include zero; eight guard bytes after the requested
// count show an overrun.
TEST(RandomBytes, CountsOfAnyLength)
{
    for (const std::uint32_t count : {0u, 1u, 29u, 32u, 33u, 416u}) {
        Bytes out(count + 8, 0xEE);
        ASSERT_TRUE(CUDVDevice_U32::GenerateRandomBytes(out.data(), count));
        EXPECT_EQ(Bytes(out.begin() + count, out.end()), Bytes(8, 0xEE)) << "nothing past " << count;
        // One random byte equals the fill once in 256 draws, so a change is demanded only for long
        // counts, over 16 bytes, where a chance match is negligible.
        if (count >= 32) {
            EXPECT_NE(Bytes(out.begin(), out.begin() + 16), Bytes(16, 0xEE)) << count;
        }
    }
}

}  // namespace
