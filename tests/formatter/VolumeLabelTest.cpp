// Labels: code page 437 against glibc's iconv and the PC's glyph chart, and the caller's
// text cut to 11 bytes at most.
#include "sdk/formatter/VolumeLabel.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <string>

#include "sdk/formatter/Cp437.h"

namespace {

using namespace formatter;

char16_t IconvCp437(unsigned char byte)
{
    // The byte order is named in "UTF-16LE" so that iconv writes no byte order mark ahead of the
    // character.
    iconv_t cd = iconv_open("UTF-16LE", "IBM437");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[4] = {};
    char* inPtr = in;
    char* outPtr = reinterpret_cast<char*>(out);
    std::size_t inLeft = 1, outLeft = sizeof out;
    EXPECT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1)) << int{byte};
    iconv_close(cd);
    // Joined low byte first to match UTF-16LE on a host of either byte order: 0x81 comes out as FC
    // 00 and becomes U+00FC.
    return static_cast<char16_t>(out[0] | out[1] << 8);
}

TEST(Cp437, PrintableBytesAsIconvConvertsThem)
{
    // Starts at 0x20 because iconv turns lower codes into control characters, not into the glyphs
    // the next test expects.
    for (int b = 0x20; b <= 0xFF; ++b) {
        if (b == 0x7F) continue;  // iconv keeps DEL; the chart's glyph is below
        EXPECT_EQ(Cp437ToUnicode(static_cast<std::uint8_t>(b)), IconvCp437(static_cast<unsigned char>(b))) << b;
    }
}

TEST(Cp437, ControlCodesAsTheirGlyphs)
{
    const std::u16string chart = u"☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
    ASSERT_EQ(chart.size(), 31u);
    // The chart begins at code 1, so code b sits at index b - 1: 0x01 is chart[0] and 0x1F is
    // chart[30], the last of the 31.
    for (int b = 1; b < 0x20; ++b) EXPECT_EQ(Cp437ToUnicode(static_cast<std::uint8_t>(b)), chart[b - 1]) << b;
    EXPECT_EQ(Cp437ToUnicode(0x7F), u'⌂');
    EXPECT_EQ(Cp437ToUnicode(0x00), u'\0');
}

TEST(VolumeLabel, TakesTheBytesUpToTheNulAndAtMostEleven)
{
    struct Case {
        const char* text;
        std::string bytes;
    };
    // Null and empty text both give an empty label. "TWELVE_BYTES" loses its twelfth byte, and
    // "a\0b" ends at the embedded NUL.
    const Case cases[] = {
        {nullptr, ""},
        {"", ""},
        {"RozazuRAZ", "RozazuRAZ"},
        {"ELEVENBYTES", "ELEVENBYTES"},
        {"TWELVE_BYTES", "TWELVE_BYTE"},
        {"a\0b", "a"},
    };
    for (const Case& c : cases) {
        const VolumeLabel label = VolumeLabel::FromText(c.text);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(label.Data()), label.Size()), c.bytes) << c.bytes;
        EXPECT_EQ(label.Empty(), c.bytes.empty());
    }
    // A buffer without a terminator is read no further than 11 bytes.
    const std::array<char, 11> unterminated = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K'};
    EXPECT_EQ(VolumeLabel::FromText(unterminated.data()).Size(), 11u);
}

TEST(VolumeLabel, ExFatCharactersThroughCodePage437)
{
    // 0x81 is ü, 0xE9 the Greek capital theta U+0398, and 0x01 and 0x7F take their chart glyphs.
    // Seven bytes thus give seven characters, and whatever follows them in the array must be zero.
    const auto characters = ExFatLabelCharacters(VolumeLabel::FromText("\x01Gr\x81n\xE9\x7F"));
    const std::u16string expected = u"☺Grün\u0398⌂";
    for (std::size_t i = 0; i < characters.size(); ++i) {
        EXPECT_EQ(characters[i], i < expected.size() ? expected[i] : u'\0') << i;
    }
}

}  // namespace
