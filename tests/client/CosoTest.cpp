/*
 * Checks the small client helpers for string conversion, hex coding, rounding and folders, mostly
 * with tables of inputs and expected results. The cases concentrate on the edges: bytes above 127,
 * bad or odd digits, short buffers, overflow and paths blocked by a file. The tests share no
 * state, and those that touch the disk each work in a temporary folder of their own.
 */
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <vector>

#include "client/FileUtils.h"
#include "client/HexCoding.h"
#include "client/RoundUp.h"
#include "client/StringConversion.h"
#include "tests/support/TempFolder.h"

namespace {

TEST(StringConversion, EveryByteIsTheCodePointOfTheSameValueAndBack)
{
    EXPECT_EQ(coso::StringToWString("A\xE9"), std::wstring(L"A\u00E9"));
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::wstring wide = coso::StringToWString(all);
    ASSERT_EQ(wide.size(), 256u);
    // From 128 upwards this catches sign extension: where char is signed, byte 0xE9 would
    // otherwise widen to a negative value instead of U+00E9.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(wide[b], static_cast<wchar_t>(b));
    EXPECT_EQ(coso::WStringToString(wide), all);
}

TEST(StringConversion, ACharacterBeyondOneByteThrows)
{
    EXPECT_THROW(coso::WStringToString(L"ab\u0100"), coso::SWSConversionFailedException);
    // Where wchar_t is signed this character is negative, so a check for values above 255 alone
    // would let it through.
    EXPECT_THROW(coso::WStringToString(std::wstring(1, static_cast<wchar_t>(-1))), coso::SWSConversionFailedException);
    try {
        coso::WStringToString(L"\u20AC");
        // Without this line the test would pass when nothing is thrown, since the catch block
        // would simply not run.
        ADD_FAILURE() << "no exception";
    } catch (const coso::SWSConversionFailedException& e) {
        EXPECT_STREQ(e.what(), "String wstring conversion failed: encountered a character that could not be converted");
    }
}

struct HexCase {
    const char* hex;
    std::size_t bufferSize;
    bool ok;
    std::size_t length;  // on return
    std::vector<unsigned char> bytes;  // written
};

TEST(HexDecode, DecodesPairsAndStopsAtTheFirstBadDigit)
{
    const HexCase cases[] = {
        {"0aFF", 4, true, 2, {0x0A, 0xFF}},
        {"abc", 4, true, 1, {0xAB}},       // a final odd digit is ignored
        {"zz", 4, false, 1, {}},
        {"0azz11", 4, false, 3, {0x0A}},   // bytes before the bad pair stay written
        {"0a0b", 1, false, 1, {}},         // buffer too small: nothing written, length kept
        {"", 4, true, 0, {}},
    };
    for (const HexCase& c : cases) {
        SCOPED_TRACE(c.hex);
        // The real buffer has four bytes in each case; only the size told to HexDecode varies. The
        // 0xEE filling shows which bytes were written.
        std::vector<unsigned char> buffer(4, 0xEE);
        std::size_t length = c.bufferSize;
        EXPECT_EQ(coso::HexDecode(c.hex, buffer.data(), &length), c.ok);
        // After a bad digit the length is still the number of pairs in the text: "0azz11" gives 3
        // although one byte was written.
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.begin() + c.bytes.size()), c.bytes);
        // The byte right after the expected ones must keep its filling, which catches a write that
        // goes one too far.
        EXPECT_EQ(buffer[c.bytes.size()], 0xEE);
    }
}

TEST(HexEncode, WritesLowerCaseDigits)
{
    const unsigned char bytes[] = {0xAB, 0x01, 0x00, 0xF0};
    EXPECT_EQ(coso::HexEncode(bytes, 2), "ab01");
    EXPECT_EQ(coso::HexEncode(bytes, 4), "ab0100f0");
    EXPECT_EQ(coso::HexEncode(bytes, 0), "");
}

TEST(RoundUp, GivesTheNextMultiple)
{
    const struct {
        // A multiple of 0 returns the value itself. So does a result that does not fit: the next
        // multiple of 16 after UINT_MAX - 3 would be 2^32, which wraps to 0 where unsigned int has
        // 32 bits.
        unsigned int value, multiple, expected;
    } cases[] = {{34, 16, 48}, {32, 16, 32}, {0, 16, 0}, {1, 1, 1}, {7, 0, 7}, {UINT_MAX - 3, 16, UINT_MAX - 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(coso::RoundUp(c.value, c.multiple), c.expected) << c.value << " " << c.multiple;
    }
}

TEST(CreateDirectoryRecursive, MakesTheParentsOfAFileButNotTheFile)
{
    testsupport::TempFolder temp;
    const auto file = temp.Path() / "a" / "b" / "settings.ini";
    EXPECT_EQ(coso::CreateDirectoryRecursive(file, true), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(temp.Path() / "a" / "b"));
    EXPECT_FALSE(coso::FileExists(file));

    EXPECT_EQ(coso::CreateDirectoryRecursive(temp.Path() / "c" / "d", false), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(temp.Path() / "c" / "d"));
    EXPECT_EQ(coso::CreateDirectoryRecursive(temp.Path() / "c" / "d", false), 0u);  // already there
}

TEST(CreateDirectoryRecursive, AFileInTheWayIsAnError)
{
    testsupport::TempFolder temp;
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // next call meets it.
    std::ofstream(temp.Path() / "plain") << "x";
    EXPECT_NE(coso::CreateDirectoryRecursive(temp.Path() / "plain" / "sub", false), 0u);
    EXPECT_TRUE(coso::FileExists(temp.Path() / "plain"));
    EXPECT_FALSE(coso::FileExists(temp.Path() / "missing"));
}

}  // namespace
