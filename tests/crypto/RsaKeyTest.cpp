/*
 * Generates RSA keys in both ways the class offers and checks them twice: by encrypting and
 * decrypting random numbers with Crypto++, and by having the openssl program verify a signature
 * made with the private exponent. ExpectSoundKey does the first and ExpectOpenSslVerifiesSignature
 * the second, writing its files into the caller's TestFolder. The second check depends on code
 * other than the library that made the key.
 */
#include "sdk/crypto/CRSAKey.h"

#include <crypto++/nbtheory.h>
#include <crypto++/osrng.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <sstream>

#include "platform/PosixProcessRunner.h"
#include "tests/crypto/Hex.h"
#include "tests/crypto/TestFolder.h"

namespace {

using CryptoPP::Integer;

// Encode fills the front with zero bytes when the number is shorter than size. A size below the
// number's own length would drop its highest bytes.
Bytes BigEndian(const Integer& x, std::size_t size)
{
    Bytes out(size);
    x.Encode(out.data(), out.size());
    return out;
}

std::string HexOf(const Integer& x)
{
    return ToHex(BigEndian(x, x.MinEncodedSize()));
}

bool RunOpenSsl(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"/usr/bin/openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::ProcessResult result;
    // Three things must hold: the program was run, it ended by itself, and it returned 0. The
    // openssl program reports a signature that does not verify through a nonzero exit status.
    return platform::PosixProcessRunner().Run(argv, result) == 0 && result.exited && result.exitStatus == 0;
}

// Signs message with (n, d) after PKCS #1 v1.5 with SHA-256 and has the openssl CLI verify
// the signature with a public key built from (n, e) alone.
void ExpectOpenSslVerifiesSignature(const CRSAKey& key, const TestFolder& folder)
{
    const Integer& n = key.Modulus();
    const std::size_t size = n.ByteCount();
    const std::string message = "signed with the private exponent";
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest);
    const Bytes digestInfo = FromHex("3031300d060960864801650304020105000420");
    // Starts as all 0xFF, so the padding is whatever the writes below leave alone.
    Bytes encoded(size, 0xFF);
    encoded[0] = 0x00;
    encoded[1] = 0x01;
    const std::size_t tail = digestInfo.size() + sizeof digest;
    // The tail is 19 + 32 = 51 bytes. For a 512-bit key of 64 bytes this zero lands at offset 12,
    // which leaves ten 0xFF bytes at offsets 2 to 11.
    encoded[size - tail - 1] = 0x00;
    std::copy(digestInfo.begin(), digestInfo.end(), encoded.end() - static_cast<long>(tail));
    std::copy(std::begin(digest), std::end(digest), encoded.end() - static_cast<long>(sizeof digest));
    // The leading zero byte keeps m below n, without which the signature could not give m back.
    const Integer m(encoded.data(), encoded.size());
    // A signature is as long as the modulus, so leading zeros have to stay.
    const Bytes signature = BigEndian(CryptoPP::ModularExponentiation(m, key.PrivateExponent(), n), size);

    std::ostringstream conf;
    // Describes the public key for openssl's ASN.1 generator: the algorithm, then the sequence of
    // n and e wrapped in a bit string.
    conf << "asn1=SEQUENCE:info\n[info]\nalgorithm=SEQUENCE:alg\nkey=BITWRAP,SEQUENCE:rsa\n"
         << "[alg]\nalgorithm=OID:rsaEncryption\nparameter=NULL\n"
         << "[rsa]\nn=INTEGER:0x" << HexOf(n) << "\ne=INTEGER:0x" << HexOf(key.PublicExponent()) << "\n";
    const auto genconf = folder.Write("public.cnf", conf.str());
    const auto publicKey = folder / "public.der";
    const auto messageFile = folder.Write("message", message);
    const auto signatureFile = folder.Write("signature", std::string(signature.begin(), signature.end()));
    // Without the key file the verification below would fail for the wrong reason.
    ASSERT_TRUE(RunOpenSsl({"asn1parse", "-genconf", genconf, "-out", publicKey, "-noout"}));
    EXPECT_TRUE(RunOpenSsl({"dgst", "-sha256", "-verify", publicKey, "-keyform", "DER", "-signature", signatureFile,
                            messageFile}))
        << key.Modulus().BitCount() << "-bit key";
}

// Exact size, e as asked, and (m^e)^d = m for random m.
void ExpectSoundKey(const CRSAKey& key, unsigned int bits, bool exponent65537)
{
    ASSERT_EQ(key.Modulus().BitCount(), bits);
    if (exponent65537) {
        EXPECT_EQ(key.PublicExponent(), Integer(65537));
    }
    EXPECT_TRUE(key.PublicExponent().IsOdd());
    CryptoPP::AutoSeededRandomPool pool;
    for (int i = 0; i < 4; ++i) {
        // Starts at 2, because 0 and 1 come back unchanged under any positive exponents and would
        // prove nothing.
        const Integer m(pool, Integer::Two(), key.Modulus() - 1);
        const Integer c = CryptoPP::ModularExponentiation(m, key.PublicExponent(), key.Modulus());
        EXPECT_EQ(CryptoPP::ModularExponentiation(c, key.PrivateExponent(), key.Modulus()), m);
    }
}

TEST(CRSAKey, RefusesOtherSizesAndLeavesTheNumbersZero)
{
    // Covers zero, sizes next to and between the supported ones, and one above them.
    for (const unsigned int bits : {0u, 256u, 511u, 768u, 1536u, 4096u}) {
        CRSAKey key;
        EXPECT_FALSE(key.Generate(bits, 3)) << bits;
        EXPECT_FALSE(key.GenerateAlt(bits)) << bits;
        EXPECT_TRUE(key.PublicExponent().IsZero() && key.PrivateExponent().IsZero() && key.Modulus().IsZero()) << bits;
    }
}

TEST(CRSAKey, GenerateGivesSoundKeysForEveryFlagCombination)
{
    TestFolder folder;
    struct Case {
        unsigned int bits;
        unsigned int flags;
    };
    const Case cases[] = {{512, 0}, {512, 1}, {512, 2}, {512, 3}, {512, 5}, {512, 7}, {1024, 3}, {1024, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, flags " << c.flags);
        CRSAKey key;
        ASSERT_TRUE(key.Generate(c.bits, c.flags));
        ExpectSoundKey(key, c.bits, c.flags & CRSAKey::kExponent65537);
        // Without the flag the exponent is not fixed, but it must not fall below 65537.
        if (!(c.flags & CRSAKey::kExponent65537)) {
            EXPECT_GE(key.PublicExponent(), Integer(65537));
        }
        ExpectOpenSslVerifiesSignature(key, folder);
    }
}

TEST(CRSAKey, GenerateAltDerivesThePublicExponent)
{
    TestFolder folder;
    for (const unsigned int bits : {512u, 1024u}) {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        CRSAKey key;
        ASSERT_TRUE(key.GenerateAlt(bits));
        ExpectSoundKey(key, bits, false);
        // For 512 bits the bound is 2^510 + 1, so the private exponent has at least 511 bits.
        EXPECT_GE(key.PrivateExponent(), Integer::Power2(bits - 2) + 1);
        ExpectOpenSslVerifiesSignature(key, folder);
    }
}

TEST(CRSAKey, ModulusAlwaysHasExactlyTheAskedBits)
{
    // Primes from the bottom of their range would make about four moduli in ten one bit short.
    for (int i = 0; i < 24; ++i) {
        // At four short moduli in ten, 24 keys would all pass with a chance of 0.6^24, about one
        // in 200,000.
        CRSAKey key;
        ASSERT_TRUE(key.Generate(512, 3));
        ASSERT_EQ(key.Modulus().BitCount(), 512u) << "key " << i;
    }
}

TEST(CRSAKey, OneKeyOf2048Bits)
{
    TestFolder folder;
    CRSAKey key;
    ASSERT_TRUE(key.Generate(2048, 3));
    ExpectSoundKey(key, 2048, true);
    ExpectOpenSslVerifiesSignature(key, folder);
}

TEST(CRSAKey, EachObjectMakesItsOwnKey)
{
    CRSAKey a, b;
    ASSERT_TRUE(a.Generate(512, 3));
    ASSERT_TRUE(b.Generate(512, 3));
    // Equal moduli would point to shared state or a repeated random sequence.
    EXPECT_NE(a.Modulus(), b.Modulus());
}

}  // namespace
