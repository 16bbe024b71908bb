// The SDK's own cryptography against OpenSSL: the exchange's key pairs, the key blob that
// the test data wraps with the openssl tool, the status CRC, the frame scrambler and the
// sealed session handle.
#include <gtest/gtest.h>

#include <openssl/bn.h>

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "families/f5304/api/DecryptKeyBlob.h"
#include "families/f5304/api/F5304Settings.h"
#include "families/f5304/api/FpdFrameCoding.h"
#include "families/f5304/api/FpdKeyPair.h"
#include "platform/SecureRandom.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using BigNum = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// The key arrays hold their least significant byte first. Passing nullptr makes OpenSSL allocate
// the number, which the returned pointer then owns and frees.
BigNum FromLittleEndian(const std::uint8_t* bytes, std::size_t size)
{
    return BigNum(BN_lebin2bn(bytes, static_cast<int>(size), nullptr), &BN_free);
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that can't be opened gives an empty vector, not an error, so callers must check the
    // size.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FpdKeyPairTest, PairsFollowTheRuleAndInvertEachOther)
{
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), &BN_CTX_free);
    for (int round = 0; round < 3; ++round) {
        services::Ff03HostKey key;
        ASSERT_TRUE(f5304::GenerateFpdKeyPair(key));
        const BigNum n = FromLittleEndian(key.n.data(), 64), e = FromLittleEndian(key.e.data(), 64),
                     d = FromLittleEndian(key.d.data(), 64);
        EXPECT_EQ(BN_num_bits(n.get()), 512);
        // Bit 511 of d is clear and bit 510 set, while n uses all 512 bits, so d is below n.
        EXPECT_EQ(BN_num_bits(d.get()), 511);
        // An RSA private exponent shares no factor with the even totient, so it can't be even.
        EXPECT_TRUE(BN_is_odd(d.get()));
        EXPECT_LT(BN_cmp(e.get(), n.get()), 0);
        std::uint8_t xBytes[64];
        ASSERT_TRUE(platform::SecureRandom(xBytes, sizeof xBytes));
        // Byte 63 is the most significant. Masking keeps x below 2^510; a value of n or more would
        // come back reduced modulo n and fail the comparison.
        xBytes[63] &= 0x3F;  // below n, whose two top bits are set
        const BigNum x = FromLittleEndian(xBytes, 64);
        BigNum sealed(BN_new(), &BN_free), opened(BN_new(), &BN_free);
        ASSERT_TRUE(BN_mod_exp(sealed.get(), x.get(), e.get(), n.get(), ctx.get()));
        ASSERT_TRUE(BN_mod_exp(opened.get(), sealed.get(), d.get(), n.get(), ctx.get()));
        EXPECT_EQ(BN_cmp(opened.get(), x.get()), 0);
    }
}

class KeyBlobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        const auto conf = platform::Settings::Load(std::string(TEST_DATA_DIR) + "/tolvane.conf", &error);
        ASSERT_TRUE(conf) << error;
        settings_ = f5304::F5304Settings::From(*conf, &error);
        ASSERT_TRUE(settings_) << error;
        // The tests flip bytes in copies of this vector, leaving the settings as loaded.
        blob_.assign(settings_->authKeyBlob.begin(), settings_->authKeyBlob.end());
        plainKey_ = ReadFile(std::string(TEST_DATA_DIR) + "/services/device-auth-key.bin");
        ASSERT_EQ(plainKey_.size(), 64u);
    }

    // Returns 0 when the blob opens, 1 for a null argument, 3 when the check value is wrong and 4
    // when the digest is. No length is passed, so the blob must be complete, and out needs room
    // for 64 bytes.
    int Open(const Bytes& blob, std::uint8_t* out)
    {
        return f5304::DecryptKeyBlob(blob.data(), out, settings_->authKeyBlobKey.data(), settings_->authKeyCheck.data());
    }

    std::optional<f5304::F5304Settings> settings_;
    Bytes blob_, plainKey_;
};

TEST_F(KeyBlobTest, TheWrappedKeyIsTheServicesKey)
{
    std::uint8_t out[64] = {};
    ASSERT_EQ(Open(blob_, out), 0);
    EXPECT_EQ(Bytes(out, out + 64), plainKey_);
}

TEST_F(KeyBlobTest, AFlippedByteFailsTheCheckOrTheDigest)
{
    const struct {
        std::size_t at;
        int result;
    } rows[] = {
        {0, 3},    // garbles the check value
        {11, 3},
        {20, 4},   // garbles the stored digest
        {40, 4},   // garbles the key, and so its digest
        {95, 4},
    };
    for (const auto& row : rows) {
        Bytes blob = blob_;
        blob[row.at] ^= 0x01;
        std::uint8_t out[64] = {};
        EXPECT_EQ(Open(blob, out), row.result) << row.at;
        // A failed digest is found only after decryption, so this also shows that the rejected key
        // does not reach the caller's buffer.
        EXPECT_EQ(Bytes(out, out + 64), Bytes(64, 0)) << "nothing handed out for byte " << row.at;
    }
    std::uint8_t out[64];
    EXPECT_EQ(f5304::DecryptKeyBlob(nullptr, out, settings_->authKeyBlobKey.data(), settings_->authKeyCheck.data()), 1);
    EXPECT_EQ(f5304::DecryptKeyBlob(blob_.data(), out, nullptr, settings_->authKeyCheck.data()), 1);
}

TEST(FrameCodingTest, Crc16IsMcrf4xx)
{
    const std::string check = "123456789";
    EXPECT_EQ(f5304::Crc16(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0x6F91);
    // Empty input returns the initial register, which shows there is no final inversion; with one,
    // the check above would give 0x906E.
    EXPECT_EQ(f5304::Crc16(nullptr, 0), 0xFFFF);
}

TEST(FrameCodingTest, TheScramblerStepsItsRegisterOncePerWord)
{
    // Seed 1 with taps 31 and 0: the register fills with ones from the bottom.
    std::array<std::uint8_t, 512> frame{};
    // Over a zero frame the output is the scrambling sequence itself. The register steps before
    // its first use, so word 0 is 3, not the seed 1.
    f5304::FpdApplyScrambler(frame.data(), 1, 0x80000001);
    const std::uint16_t expected[] = {0x0003, 0x0007, 0x000F, 0x001F};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(frame[2 * i] | frame[2 * i + 1] << 8, expected[i]) << i;
    // This is word 15, where the register has grown to 0x1FFFF; only its low 16 bits reach the
    // frame.
    EXPECT_EQ(frame[30] | frame[31] << 8, 0xFFFF);
}

TEST(FrameCodingTest, ScramblingStoresANonZeroSeedAndIsUndone)
{
    std::array<std::uint8_t, 512> plain{};
    // Bytes 476 to 511 stay zero; the seed is stored in the first four of them.
    for (std::size_t i = 0; i < 476; ++i) plain[i] = static_cast<std::uint8_t>(i * 7);
    std::array<std::uint8_t, 512> frame = plain;
    ASSERT_TRUE(f5304::FpdScrambleFrame(frame.data(), 0x80200003));
    EXPECT_NE(frame, plain);
    // A zero seed would keep the shift register at zero and leave the data unchanged.
    EXPECT_NE(frame[476] | frame[477] | frame[478] | frame[479], 0);
    f5304::FpdDescrambleFrame(frame.data(), 0x80200003);
    // Comparing whole frames also requires descrambling to clear the seed field, which is zero in
    // plain.
    EXPECT_EQ(frame, plain);
}

TEST(FrameCodingTest, SealedHandlesOpenToTheSessionWithFreshFiller)
{
    std::array<std::uint8_t, 128> session{}, first{}, second{}, opened{};
    for (std::size_t i = 0; i < session.size(); ++i) session[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(f5304::FpdSealSession(first.data(), session.data()));
    // Sealing writes its filler into the caller's session, so the copy is taken after the first
    // seal and before the second replaces that filler.
    const std::array<std::uint8_t, 128> filled = session;
    ASSERT_TRUE(f5304::FpdSealSession(second.data(), session.data()));
    EXPECT_NE(first, second);
    ASSERT_TRUE(f5304::FpdUnsealSession(first.data(), opened.data()));
    EXPECT_EQ(opened, filled);
    // The filler may touch only the first 32 bytes. The comparison with the copy would not notice
    // if it spread further, since the copy would hold the same change.
    for (std::size_t i = 32; i < 128; ++i) EXPECT_EQ(opened[i], i) << i;
}

}  // namespace
