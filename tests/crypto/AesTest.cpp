#include "sdk/crypto/CAES.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <functional>
#include <memory>
#include <random>

#include "sdk/crypto/CSHA2.h"
#include "sdk/crypto/CbcEncryptAndHmac.h"
#include "tests/crypto/Hex.h"

namespace {

// OpenSSL's AES of the same key length, in ECB or CBC without padding.
Bytes OpenSslAes(bool cbc, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& input)
{
    const EVP_CIPHER* cipher = nullptr;
    switch (key.size()) {
        case 16: cipher = cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb(); break;
        case 24: cipher = cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb(); break;
        default: cipher = cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb(); break;
    }
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), cbc ? iv.data() : nullptr, encrypt ? 1 : 0), 1);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    Bytes out(input.size() + 16);
    int n = 0, tail = 0;
    EXPECT_EQ(EVP_CipherUpdate(ctx.get(), out.data(), &n, input.data(), static_cast<int>(input.size())), 1);
    EXPECT_EQ(EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail), 1);
    out.resize(static_cast<std::size_t>(n + tail));
    return out;
}

// n bytes of the test's seeded generator, so that a failing case can be run again.
Bytes RandomBytes(std::mt19937& random, std::size_t n)
{
    Bytes b(n);
    for (auto& x : b) x = static_cast<unsigned char>(random());
    return b;
}

TEST(CAES, Fips197ExamplesEncryptWithMode0AndDecryptWithMode1)
{
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        // Appendix B and Appendix C.1 to C.3.
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
         "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const Case& c : cases) {
        const Bytes key = FromHex(c.key);
        CAES aes;
        ASSERT_EQ(aes.SetKey(key.data(), static_cast<int>(key.size())), 0u);
        Bytes block = FromHex(c.plain);
        ASSERT_EQ(aes.CryptEcb(CAES::kEncrypt, block.data(), block.data()), 0u);
        EXPECT_EQ(ToHex(block), c.cipher) << c.key;
        Bytes back(16);
        ASSERT_EQ(aes.CryptEcb(CAES::kDecrypt, block.data(), back.data()), 0u);
        EXPECT_EQ(ToHex(back), c.plain) << c.key;
    }
}

TEST(CAES, CbcMatchesSp80038aInOneCallInTwoCallsAndInPlace)
{
    struct Case {
        const char* key;
        const char* cipher;
    };
    const char* iv = "000102030405060708090a0b0c0d0e0f";
    const char* plain =
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
    // F.2.1, F.2.3 and F.2.5.
    const Case cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c",
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
         "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
         "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
         "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    };
    for (const Case& c : cases) {
        const Bytes key = FromHex(c.key);
        const std::string lastBlock = std::string(c.cipher).substr(96);
        CAES aes;
        ASSERT_EQ(aes.SetKey(key.data(), static_cast<int>(key.size())), 0u);

        Bytes chain = FromHex(iv);
        Bytes out(64);
        const Bytes in = FromHex(plain);
        ASSERT_EQ(aes.CryptCbc(CAES::kEncrypt, 64, chain.data(), in.data(), out.data()), 0u);
        EXPECT_EQ(ToHex(out), c.cipher) << c.key;
        EXPECT_EQ(ToHex(chain), lastBlock) << "the chaining value is the last cipher block";

        chain = FromHex(iv);
        Bytes split(64);
        ASSERT_EQ(aes.CryptCbc(CAES::kEncrypt, 32, chain.data(), in.data(), split.data()), 0u);
        ASSERT_EQ(aes.CryptCbc(CAES::kEncrypt, 32, chain.data(), in.data() + 32, split.data() + 32), 0u);
        EXPECT_EQ(ToHex(split), c.cipher) << "two calls sharing the chaining value";

        chain = FromHex(iv);
        Bytes buffer = FromHex(c.cipher);
        ASSERT_EQ(aes.CryptCbc(CAES::kDecrypt, 16, chain.data(), buffer.data(), buffer.data()), 0u);
        ASSERT_EQ(aes.CryptCbc(CAES::kDecrypt, 48, chain.data(), buffer.data() + 16, buffer.data() + 16), 0u);
        EXPECT_EQ(ToHex(buffer), plain) << "in place, in two calls";
        EXPECT_EQ(ToHex(chain), lastBlock);
    }
}

TEST(CAES, RefusedCallsReturnTheirCodeAndChangeNothing)
{
    const Bytes key = FromHex("000102030405060708090a0b0c0d0e0f");
    const Bytes other = FromHex("ffeeddccbbaa99887766554433221100ffeeddcc");
    Bytes in(32, 0x11), out(32, 0xEE), iv(16, 0x22);
    struct Case {
        const char* what;
        bool keyed;
        std::function<unsigned int(CAES&)> call;
        unsigned int code;
    };
    const Case cases[] = {
        {"key of 20 bytes", true, [&](CAES& a) { return a.SetKey(other.data(), 20); }, 1},
        {"key of 0 bytes", true, [&](CAES& a) { return a.SetKey(other.data(), 0); }, 1},
        {"null key", true, [&](CAES& a) { return a.SetKey(nullptr, 16); }, 2},
        {"null key of a bad length", true, [&](CAES& a) { return a.SetKey(nullptr, 17); }, 1},
        {"ECB mode 2", true, [&](CAES& a) { return a.CryptEcb(2, in.data(), out.data()); }, 1},
        {"ECB mode -1", true, [&](CAES& a) { return a.CryptEcb(-1, in.data(), out.data()); }, 1},
        {"ECB without a key", false, [&](CAES& a) { return a.CryptEcb(0, in.data(), out.data()); }, 4},
        {"ECB bad mode before no key", false, [&](CAES& a) { return a.CryptEcb(3, in.data(), out.data()); }, 1},
        {"ECB null input", true, [&](CAES& a) { return a.CryptEcb(1, nullptr, out.data()); }, 2},
        {"ECB null output", true, [&](CAES& a) { return a.CryptEcb(0, in.data(), nullptr); }, 2},
        {"ECB no key before null", false, [&](CAES& a) { return a.CryptEcb(0, nullptr, nullptr); }, 4},
        {"ECB run mode 2", true, [&](CAES& a) { return a.CryptEcbRun(2, 32, in.data(), out.data()); }, 1},
        {"ECB run without a key", false, [&](CAES& a) { return a.CryptEcbRun(0, 32, in.data(), out.data()); }, 4},
        {"ECB run null input", true, [&](CAES& a) { return a.CryptEcbRun(1, 32, nullptr, out.data()); }, 2},
        {"ECB run null output", true, [&](CAES& a) { return a.CryptEcbRun(0, 32, in.data(), nullptr); }, 2},
        {"CBC mode 2", true, [&](CAES& a) { return a.CryptCbc(2, 32, iv.data(), in.data(), out.data()); }, 1},
        {"CBC without a key", false, [&](CAES& a) { return a.CryptCbc(1, 32, iv.data(), in.data(), out.data()); }, 5},
        {"CBC null input", true, [&](CAES& a) { return a.CryptCbc(0, 32, iv.data(), nullptr, out.data()); }, 2},
        {"CBC null output", true, [&](CAES& a) { return a.CryptCbc(1, 32, iv.data(), in.data(), nullptr); }, 2},
        {"CBC null iv", true, [&](CAES& a) { return a.CryptCbc(0, 32, nullptr, in.data(), out.data()); }, 2},
        {"CBC no key before null", false, [&](CAES& a) { return a.CryptCbc(0, 32, iv.data(), nullptr, nullptr); }, 5},
    };
    for (const Case& c : cases) {
        CAES aes;
        Bytes before(16);
        if (c.keyed) {
            ASSERT_EQ(aes.SetKey(key.data(), 16), 0u);
            aes.CryptEcb(CAES::kEncrypt, in.data(), before.data());
        }
        std::fill(out.begin(), out.end(), 0xEE);
        EXPECT_EQ(c.call(aes), c.code) << c.what;
        EXPECT_EQ(out, Bytes(32, 0xEE)) << c.what;
        EXPECT_EQ(iv, Bytes(16, 0x22)) << c.what;
        if (c.keyed) {
            Bytes after(16);
            aes.CryptEcb(CAES::kEncrypt, in.data(), after.data());
            EXPECT_EQ(after, before) << c.what << ": the stored key is unchanged";
        }
    }
}

TEST(CAES, AgreesWithOpenSslOnRandomKeysAndLengths)
{
    std::mt19937 random(197);
    const int lengths[] = {16, 24, 32};
    for (int round = 0; round < 300; ++round) {
        const Bytes key = RandomBytes(random, static_cast<std::size_t>(lengths[round % 3]));
        const Bytes iv = RandomBytes(random, 16);
        const Bytes plain = RandomBytes(random, 16 * (1 + random() % 70));
        CAES aes;
        ASSERT_EQ(aes.SetKey(key.data(), static_cast<int>(key.size())), 0u);

        Bytes chain = iv, cipher(plain.size());
        const int length = static_cast<int>(plain.size());
        ASSERT_EQ(aes.CryptCbc(CAES::kEncrypt, length, chain.data(), plain.data(), cipher.data()), 0u);
        ASSERT_EQ(cipher, OpenSslAes(true, true, key, iv, plain)) << "round " << round;

        chain = iv;
        Bytes back(plain.size());
        ASSERT_EQ(aes.CryptCbc(CAES::kDecrypt, length, chain.data(), cipher.data(), back.data()), 0u);
        ASSERT_EQ(back, plain) << "round " << round;

        const Bytes block = RandomBytes(random, 16);
        Bytes ecb(16);
        ASSERT_EQ(aes.CryptEcb(CAES::kDecrypt, block.data(), ecb.data()), 0u);
        ASSERT_EQ(ecb, OpenSslAes(false, false, key, iv, block)) << "round " << round;
    }
}

// Decryption works on several blocks at once; in place, every cipher block must still be
// read before its plain text overwrites it, across batches and the blocks left after them.
TEST(CAES, InPlaceCbcOverManyBlocksMatchesOpenSsl)
{
    std::mt19937 random(3602);
    for (const std::size_t keyLength : {16u, 24u, 32u}) {
        const Bytes key = RandomBytes(random, keyLength);
        CAES aes;
        ASSERT_EQ(aes.SetKey(key.data(), static_cast<int>(keyLength)), 0u);
        for (std::size_t blocks = 1; blocks <= 33; ++blocks) {
            const Bytes iv = RandomBytes(random, 16);
            const Bytes plain = RandomBytes(random, 16 * blocks);
            const int length = static_cast<int>(plain.size());
            const Bytes cipher = OpenSslAes(true, true, key, iv, plain);

            Bytes buffer = plain, chain = iv;
            ASSERT_EQ(aes.CryptCbc(CAES::kEncrypt, length, chain.data(), buffer.data(), buffer.data()), 0u);
            ASSERT_EQ(buffer, cipher) << keyLength << "-byte key, " << blocks << " blocks";

            chain = iv;
            ASSERT_EQ(aes.CryptCbc(CAES::kDecrypt, length, chain.data(), buffer.data(), buffer.data()), 0u);
            ASSERT_EQ(buffer, plain) << keyLength << "-byte key, " << blocks << " blocks";
            ASSERT_EQ(chain, Bytes(cipher.end() - 16, cipher.end()));
        }
    }
}

TEST(CAES, CbcLeavesAPartialTailAloneAndTouchesNothingPastIt)
{
    const Bytes key = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const Bytes iv(16, 0x5A);
    const Bytes plain(48, 0x3C);
    CAES aes;
    ASSERT_EQ(aes.SetKey(key.data(), 32), 0u);
    struct Case {
        int length;
        std::size_t wholeBytes;
    };
    for (const Case c : {Case{55, 48}, Case{15, 0}, Case{1, 0}, Case{0, 0}, Case{-16, 0}}) {
        for (const int mode : {CAES::kEncrypt, CAES::kDecrypt}) {
            // One sentinel byte after the whole blocks; reading the tail would run past the
            // allocation and trip the sanitizer.
            auto in = std::make_unique<unsigned char[]>(c.wholeBytes + 1);
            auto out = std::make_unique<unsigned char[]>(c.wholeBytes + 1);
            std::copy(plain.begin(), plain.begin() + static_cast<long>(c.wholeBytes), in.get());
            in[c.wholeBytes] = 0x99;
            out[c.wholeBytes] = 0x77;
            Bytes chain = iv;
            EXPECT_EQ(aes.CryptCbc(mode, c.length, chain.data(), in.get(), out.get()), 0u);
            EXPECT_EQ(out[c.wholeBytes], 0x77) << c.length;
            const Bytes whole(in.get(), in.get() + c.wholeBytes);
            const Bytes expected = c.wholeBytes ? OpenSslAes(true, mode == CAES::kEncrypt, key, iv, whole) : Bytes{};
            EXPECT_EQ(Bytes(out.get(), out.get() + c.wholeBytes), expected) << c.length;
            const Bytes& cipherSide = mode == CAES::kEncrypt ? expected : whole;
            EXPECT_EQ(chain, c.wholeBytes ? Bytes(cipherSide.end() - 16, cipherSide.end()) : iv) << c.length;
        }
    }
}

// A run works on several blocks at once: in place and out of place, across batches and
// the blocks left after them, it gives OpenSSL's ECB of the whole blocks and leaves a
// partial tail unread and unwritten.
TEST(CAES, EcbRunMatchesOpenSslInPlaceAndLeavesAPartialTail)
{
    std::mt19937 random(4096);
    for (const std::size_t keyLength : {16u, 24u, 32u}) {
        const Bytes key = RandomBytes(random, keyLength);
        CAES aes;
        ASSERT_EQ(aes.SetKey(key.data(), static_cast<int>(keyLength)), 0u);
        for (const std::size_t length : {0u, 7u, 16u, 31u, 112u, 128u, 144u, 255u, 4096u, 4103u}) {
            const std::size_t whole = length / 16 * 16;
            const Bytes plain = RandomBytes(random, whole);
            const Bytes cipher = whole ? OpenSslAes(false, true, key, {}, plain) : Bytes{};
            // One sentinel byte after the whole blocks; reading the tail would run past the
            // allocation and trip the sanitizer.
            auto in = std::make_unique<unsigned char[]>(whole + 1);
            auto out = std::make_unique<unsigned char[]>(whole + 1);
            std::copy(plain.begin(), plain.end(), in.get());
            in[whole] = 0x99;
            out[whole] = 0x77;
            const int n = static_cast<int>(length);
            ASSERT_EQ(aes.CryptEcbRun(CAES::kEncrypt, n, in.get(), out.get()), 0u);
            EXPECT_EQ(Bytes(out.get(), out.get() + whole), cipher) << keyLength << "-byte key, " << length;
            EXPECT_EQ(out[whole], 0x77) << length;

            ASSERT_EQ(aes.CryptEcbRun(CAES::kDecrypt, n, out.get(), out.get()), 0u);
            EXPECT_EQ(Bytes(out.get(), out.get() + whole), plain) << "decrypted in place, " << length;
            ASSERT_EQ(aes.CryptEcbRun(CAES::kEncrypt, n, in.get(), in.get()), 0u);
            EXPECT_EQ(Bytes(in.get(), in.get() + whole), cipher) << "encrypted in place, " << length;
            EXPECT_EQ(in[whole], 0x99) << length;
        }
    }
}

// The one-pass CBC and HMAC gives OpenSSL's cipher text and OpenSSL's HMAC of what the
// context held before and the plain bytes after, for every key length, lengths with and
// without a part of a 64-byte piece, a context that holds part of a block, and in place.
TEST(CbcEncryptAndHmac, GivesOpenSslsCipherTextAndMac)
{
    struct Case {
        std::size_t keyLength, before, length;
        bool inPlace;
    };
    const Case cases[] = {{32, 0, 32768, false}, {32, 0, 32768, true}, {16, 0, 64, false}, {24, 0, 80, false},
                          {32, 5, 512, false},   {32, 64, 4096, true}, {32, 0, 0, false},  {16, 3, 16, true}};
    std::mt19937 random(29);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keyLength << " " << c.before << "+" << c.length << (c.inPlace ? " in place" : ""));
        const Bytes key = RandomBytes(random, c.keyLength), macKey = RandomBytes(random, 32);
        const Bytes iv = RandomBytes(random, 16), before = RandomBytes(random, c.before);
        const Bytes plain = RandomBytes(random, c.length);
        Bytes message = before;
        message.insert(message.end(), plain.begin(), plain.end());
        unsigned char expectedMac[32];
        unsigned int macLength = 0;
        ASSERT_NE(HMAC(EVP_sha256(), macKey.data(), 32, message.data(), message.size(), expectedMac, &macLength), nullptr);

        const CSHA2 sha;
        CSHA2::Context mac;
        sha.HmacStarts(mac, macKey.data(), 32, 0);
        sha.HmacUpdate(mac, before.data(), static_cast<int>(before.size()));
        Bytes chain = iv, in = plain, out(plain.size(), 0);
        unsigned char* target = c.inPlace ? in.data() : out.data();
        ASSERT_EQ(CbcEncryptAndHmac(key.data(), static_cast<int>(key.size()), chain.data(), in.data(), target,
                                    plain.size(), mac),
                  0u);
        unsigned char ours[32];
        sha.HmacFinish(mac, ours);
        EXPECT_EQ(ToHex(ours, 32), ToHex(expectedMac, 32));
        const Bytes cipher = OpenSslAes(true, true, key, iv, plain);
        EXPECT_EQ(ToHex(target, plain.size()), ToHex(cipher.data(), cipher.size()));
        if (!cipher.empty()) {
            EXPECT_EQ(chain, Bytes(cipher.end() - 16, cipher.end())) << "iv ends as the last block";
        }
        if (!c.inPlace) {
            EXPECT_EQ(in, plain) << "the plain bytes are left as they were";
        }
    }
    const Bytes key(20, 1), block(16, 2);
    Bytes chain(16, 3), out(16, 4);
    CSHA2::Context mac;
    CSHA2().HmacStarts(mac, key.data(), 20, 0);
    EXPECT_EQ(CbcEncryptAndHmac(key.data(), 20, chain.data(), block.data(), out.data(), 16, mac), 1u);
    EXPECT_EQ(out, Bytes(16, 4));
}

}  // namespace
