/*
 * Checks the exact text the formatters write for single parameters, buffers and whole records,
 * including where a long dump is cut and that cipher text appears only as stars. Counting supplies
 * bytes that follow their offsets, and ShownBytes reads them back from a dump, so the long-dump
 * test can compare which offsets were kept without spelling out the text.
 */
#include "families/f3111/trace/Dw2Format.h"

#include <gtest/gtest.h>

#include <cctype>
#include <numeric>
#include <string>
#include <vector>

namespace f3111 {
namespace {

std::vector<unsigned char> Counting(std::size_t n)
{
    std::vector<unsigned char> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i);
    return bytes;
}

// The offsets of the bytes a dump shows, read back from its hex.
std::vector<int> ShownBytes(const std::string& dump)
{
    std::vector<int> shown;
    // Two hex digits before a comma count as one byte. The text column is scanned too, which does
    // no harm with counting data: its comma follows '*' and '+', which are not hex digits. Other
    // contents could yield false bytes.
    for (std::size_t at = dump.find("= ") + 2; at + 2 < dump.size(); ++at) {
        if (dump[at + 2] == ',' && std::isxdigit(dump[at]) && std::isxdigit(dump[at + 1])) {
            shown.push_back(std::stoi(dump.substr(at, 2), nullptr, 16));
            at += 2;
        }
    }
    return shown;
}

TEST(Dw2Format, ParameterForms)
{
    struct Case {
        std::string text;
        const char* expected;
    };
    // A byte gets its quoted character for 'E' but not for 0 or 0xC5. A null pointer gives NULL
    // whatever the length, while zero length leaves nothing after the equals sign and space.
    const Case cases[] = {
        {Dw2FormatParamInt("dwLengthBuf", 512), "dwLengthBuf=0x200 (512)"},
        {Dw2FormatParamInt("q", 0), "q=0x00 (0)"},
        {Dw2FormatParamInt("v", 0xFFFFFFFFu), "v=0xffffffff (4294967295)"},
        {Dw2FormatParamByte("tokenDriveIdentifier", 'E'), "tokenDriveIdentifier=0x45 (69) 'E'"},
        {Dw2FormatParamByte("byForce", 0), "byForce=0x00 (0)"},
        {Dw2FormatParamByte("b", 0xC5), "b=0xc5 (197)"},
        {Dw2FormatParamMasked("p", nullptr, 8), "p=NULL"},
        {Dw2FormatParamMasked("p", "secret12", 8), "p= ********"},
        {Dw2FormatParamMasked("p", "Hidden0123456", 13), "p= *************"},
        {Dw2FormatParamMasked("p", "", 0), "p= "},
        {Dw2FormatParamBuffer("p", nullptr, 4), "p=NULL"},
        {Dw2FormatParamBuffer("p", "", 0), "p= "},
        {Dw2FormatParamBuffer("p", "AB\x01", 3), "p= 41,42,01,    AB."},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(Dw2Format, DumpLinesBreakEverySixteenBytes)
{
    const auto bytes = Counting(16);
    // Fifteen bytes stay beside the name; a sixteenth moves the whole dump to lines of its own.
    EXPECT_EQ(Dw2FormatParamBuffer("b", Counting(15).data(), 15).find('\n'), std::string::npos);
    EXPECT_EQ(Dw2FormatParamBuffer("b", bytes.data(), 16),
              "b= \nDW2\t \t00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,    ................");
    const auto many = Counting(17);
    EXPECT_EQ(Dw2FormatParamBuffer("b", many.data(), 17, "\t"),
              "b= \nDW2\t \t\t00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,    ................\n"
              "DW2\t \t\t10,    .");
}

TEST(Dw2Format, LongDumpsShowTheirEnds)
{
    struct Case {
        std::size_t length;
        int lines;  // lines of bytes
        bool cut;
    };
    // A cut dump keeps the first and last 48 bytes, with lines ending at multiples of 16. For 512
    // the tail starts at 464, giving 3 + 3 lines; for 257 it starts at 209 and ends with offset
    // 256 alone, giving 3 + 4.
    const Case cases[] = {{256, 16, false}, {257, 7, true}, {512, 6, true}};
    for (const Case& c : cases) {
        const auto bytes = Counting(c.length);
        const std::string dump = Dw2FormatParamBuffer("p_byBuf", bytes.data(), static_cast<std::uint32_t>(c.length));
        std::vector<int> expected;
        if (c.cut) {
            // Counting wraps at 256, so offset 256 is expected as 0.
            for (std::size_t i = 0; i < 48; ++i) expected.push_back(static_cast<int>(i & 0xFF));
            for (std::size_t i = c.length - 48; i < c.length; ++i) expected.push_back(static_cast<int>(i & 0xFF));
        } else {
            expected.resize(c.length);
            std::iota(expected.begin(), expected.end(), 0);
        }
        EXPECT_EQ(ShownBytes(dump), expected) << c.length;
        EXPECT_EQ(dump.find("[.................]") != std::string::npos, c.cut) << c.length;
        int lines = 0;
        for (std::size_t at = dump.find("\nDW2"); at != std::string::npos; at = dump.find("\nDW2", at + 1)) ++lines;
        // The cut marker has its own line, which also begins with DW2.
        EXPECT_EQ(lines, c.lines + (c.cut ? 1 : 0)) << c.length;
    }
    // After the cut of 257 bytes the first line holds offsets 209 to 223 only.
    const auto bytes = Counting(257);
    const std::string dump = Dw2FormatParamBuffer("p", bytes.data(), 257);
    EXPECT_NE(dump.find("[.................]\nDW2\t \td1,d2,d3,d4,d5,d6,d7,d8,d9,da,db,dc,dd,de,df,    "),
              std::string::npos);
}

TEST(Dw2Format, RecordDumpsKeepSecretsOut)
{
    _TUDV32SSHandleInfo handle{};
    handle.byUserIndex = 1;
    // Unmasked, these bytes would show up as ab; the expected text has 128 stars instead.
    for (unsigned char& b : handle.a_byHandleCipherText) b = 0xAB;
    const std::string dump = Dw2DumpSSHandleInfo(&handle);
    EXPECT_EQ(dump,
              "DW2\t DOV32SSHandleInfo={\n"
              "DW2\t \t->byUserIndex=0x01 (1)\n"
              "DW2\t \t->byDomainIndex=0x00 (0)\n"
              "DW2\t \t->byMaliciousTerminationSupported=0x00 (0)\n"
              "DW2\t \t->iIsNeedRelease=0x00 (0)\n"
              "DW2\t \t->a_byHandleCipherText= " +
                  std::string(128, '*') +
                  "\n"
              "DW2\t }\n");
    EXPECT_EQ(Dw2DumpSSHandleInfo(nullptr), "DOV32SSHandleInfo=NULL\n");
    EXPECT_EQ(Dw2DumpDomainInfo(nullptr), "pDOV32DomainInfo=NULL\n");
    // Read from last to first, hex digits as they stand: 0x20 and 0x19 form 2019, then 12, then
    // 09.
    const unsigned char version[4] = {0x09, 0x12, 0x19, 0x20};
    EXPECT_EQ(Dw2DumpSdkVersion(version), "sdkVer=2019.12.09");
}

}  // namespace
}  // namespace f3111
