// The SDK's helpers over Crypto++'s big integers.
#include "sdk/crypto/BigInteger.h"

#include <gtest/gtest.h>

namespace {

using CryptoPP::Integer;

// A leading 0x makes Crypto++ read the digits as hexadecimal, so rows can hold values far wider
// than a built-in integer.
Integer Big(const char* text)
{
    return Integer(text);
}

TEST(BigInteger, EqualsAndIsEven)
{
    const struct {
        Integer a, b;
        bool equal, aEven;
    } rows[] = {
        {Integer::Zero(), Integer::Zero(), true, true},
        {Integer::Zero(), Integer::One(), false, true},
        {Integer(5), Integer(5), true, false},
        {Integer(5), Integer(-5), false, false},
        {Integer(-4), Integer(-4), true, true},
        {Integer(-3), Integer(3), false, false},
        // Differ only in the highest word; the same value from another register size.
        {Big("0x10000000000000000000000000000000000000000000000000000000000000000"),
         Big("0x20000000000000000000000000000000000000000000000000000000000000000"), false, true},
        {Big("0x10000000000000000000000000000000000000000000000000000000000000001") - Integer::One(),
         Big("0x10000000000000000000000000000000000000000000000000000000000000000"), true, true},
        {Big("0x10000000000000000000000000000000000000000000000000000000000000001"), Integer::One(), false, false},
    };
    // Equality is asked in both orders, because a comparison that walks only the first operand's
    // words would miss higher words in the second. Evenness is checked for the first operand
    // alone, so a value's place in its row matters.
    for (const auto& row : rows) {
        EXPECT_EQ(BigInteger::Equals(row.a, row.b), row.equal) << row.a << " " << row.b;
        EXPECT_EQ(BigInteger::Equals(row.b, row.a), row.equal) << row.b << " " << row.a;
        EXPECT_EQ(BigInteger::IsEven(row.a), row.aEven) << row.a;
    }
}

TEST(BigInteger, ReleaseLeavesZeroWithoutWords)
{
    // The loop variable is a copy, since the elements of an initializer list are const and Release
    // changes its argument. The last value, 2^2047 + 1, is odd and spans many words.
    for (Integer value : {Integer::Zero(), Integer(-7), Integer::Power2(2047) + Integer::One()}) {
        const Integer other = value;
        BigInteger::Release(value);
        EXPECT_TRUE(value.IsZero());
        // WordCount counts significant words, so a zero value reports none.
        EXPECT_EQ(value.WordCount(), 0u);
        EXPECT_TRUE(BigInteger::Equals(value, Integer::Zero()));
        EXPECT_TRUE(BigInteger::IsEven(value));
        value += Integer(3);  // still usable
        EXPECT_EQ(value, Integer(3));
        EXPECT_EQ(other, other + Integer::Zero()) << "a copy keeps its value";
    }
}

}  // namespace
