/*
 * Checks the encryption of the stored proxy password: the size of the cipher text, the way back to
 * the password, and the handling of damaged input. Encrypt takes the vector as bytes while Decrypt
 * takes it as hex text, so the two constants below must describe the same 16 bytes. A fixed vector
 * makes the results repeatable.
 */
#include <gtest/gtest.h>

#include <string>

#include "client/ProxyPasswordCipher.h"

namespace {

const ProxyPasswordCipher::Iv kIv = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr const char* kIvHex = "000102030405060708090a0b0c0d0e0f";

TEST(ProxyPasswordCipher, TheTerminatorAndPaddingFillWholeBlocks)
{
    const ProxyPasswordCipher cipher("phrase");
    const struct {
        std::string password;
        // Each character takes two bytes, the terminator two more, and the sum is filled up to
        // blocks of 16. For 300 characters that is 602 bytes, so 38 blocks or 608 bytes, written
        // as 1216 digits.
        std::size_t hexDigits;
    } cases[] = {
        {"", 32},           // the terminator alone is one block
        {"1234567", 32},    // 14 bytes and the terminator: exactly one block
        {"12345678", 64},   // 16 bytes and the terminator: two
        {std::string(300, 'p'), 1216},
    };
    for (const auto& c : cases) {
        const std::string hex = cipher.Encrypt(c.password, kIv);
        EXPECT_EQ(hex.size(), c.hexDigits) << c.password.size();
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(cipher.Decrypt(hex, kIvHex).View(), c.password);
    }
}

TEST(ProxyPasswordCipher, LatinOneCharactersSurvive)
{
    const ProxyPasswordCipher cipher("Phr\xE4se");
    const std::string password = "caf\xE9 \xFF:x";
    EXPECT_EQ(cipher.Decrypt(cipher.Encrypt(password, kIv), kIvHex).View(), password);
}

TEST(ProxyPasswordCipher, AnotherPassPhraseGivesAnotherCipherText)
{
    // The vector and password are the same on both sides, so only the pass phrase can make the
    // difference.
    EXPECT_NE(ProxyPasswordCipher("one").Encrypt("secret", kIv), ProxyPasswordCipher("two").Encrypt("secret", kIv));
}

TEST(ProxyPasswordCipher, DefectiveLinesGiveNoPassword)
{
    const ProxyPasswordCipher cipher("phrase");
    const std::string good = cipher.Encrypt("secret", kIv);
    // Shows that the undamaged pair decrypts; otherwise the empty results below would prove
    // nothing.
    ASSERT_EQ(cipher.Decrypt(good, kIvHex).View(), "secret");
    // Each row damages one of the two values and leaves the other intact. Cutting to 30 digits
    // leaves 15 whole bytes, one short of a block. The row with "g" replaces the first digit, so
    // the length stays right and only the character is wrong.
    const struct {
        const char* what;
        std::string cipherHex;
        std::string ivHex;
    } cases[] = {
        {"vector of odd length", good, std::string(kIvHex) + "0"},
        {"vector too short", good, std::string(kIvHex).substr(0, 30)},
        {"vector too long", good, std::string(kIvHex) + "00"},
        {"vector not hex", good, "zz0102030405060708090a0b0c0d0e0f"},
        {"no vector", good, ""},
        {"cipher text not whole blocks", good.substr(0, 30), kIvHex},
        {"cipher text of odd length", good + "0", kIvHex},
        {"cipher text not hex", std::string("g").append(good, 1), kIvHex},
        {"no cipher text", "", kIvHex},
    };
    for (const auto& c : cases) {
        // A defect gives an empty password and no exception, so a damaged file cannot stop the
        // client from starting a request.
        EXPECT_TRUE(cipher.Decrypt(c.cipherHex, c.ivHex).Empty()) << c.what;
    }
}

}  // namespace
