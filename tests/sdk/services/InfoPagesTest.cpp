// What the device object reads from information pages it is given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sdk/services/CUDVDevice.h"
#include "tests/sdk/services/ServicesTestSupport.h"

namespace {

using servicestest::Page;

// A default page whose serial units hold "ABCDEFGHIJKL" in their low bytes and
// "MNOPQRSTUVWX" in their high bytes, followed by "YZ0123..." one byte each from 122.
Page SerialPage(std::uint8_t lengthByte, std::uint8_t hasSerial)
{
    Page page{};
    // ParseSerialNumber needs this byte to be set, while ParseDeviceStrings decodes the serial
    // without it.
    page[16] = hasSerial;
    page[96] = lengthByte;
    for (int unit = 0; unit < 12; ++unit) {
        // Each unit is two bytes, so 'A' lies at 98 and 'M' at 99; the twelfth unit ends at 121,
        // right before the plain run at 122.
        page[98 + 2 * unit] = static_cast<std::uint8_t>("ABCDEFGHIJKL"[unit]);
        page[99 + 2 * unit] = static_cast<std::uint8_t>("MNOPQRSTUVWX"[unit]);
    }
    const char* rest = "YZ0123456789abcdefghijklmnopqrstuvwxyz";
    std::memcpy(page.data() + 122, rest, std::strlen(rest));
    return page;
}

// The length byte counts two bytes of header and two for each character: 0x1A is 26, hence (26 -
// 2) / 2 = 12 characters. Values up to 2 give an empty serial. Characters 1 to 12 come from the
// low bytes, 13 to 24 from the high bytes and later ones singly from 122.
TEST(InfoPages, SerialCharactersComeFromLowThenHighBytesOfTwelveUnits)
{
    struct Row {
        std::uint8_t lengthByte;
        const char* serial;
    };
    const Row rows[] = {
        {0x00, ""},
        {0x01, ""},
        {0x02, ""},
        {0x1A, "ABCDEFGHIJKL"},
        {0x32, "ABCDEFGHIJKLMNOPQRSTUVWX"},
        {0x36, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {0x6A, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmn"},  // 52 asked, 50 kept
    };
    for (const Row& r : rows) {
        const Page page = SerialPage(r.lengthByte, 1);
        char parsed[129];
        // With no zero byte in the buffer beforehand, the string comparison passes only if the
        // parser writes the terminator itself.
        std::memset(parsed, '#', sizeof parsed);
        CUDVDevice_Base::ParseSerialNumber(page.data(), parsed);
        EXPECT_STREQ(parsed, r.serial) << int(r.lengthByte);

        CUDVDevice device;
        const Page noSerialMark = SerialPage(r.lengthByte, 0);
        ASSERT_EQ(device.ParseDeviceStrings(noSerialMark.data()), 0u);
        EXPECT_STREQ(device.strings.serialNumber, r.serial) << "the strings decode without byte 16";
    }
    // Without the mark in byte 16 the buffer is not touched, not even emptied, although the length
    // byte announces twelve characters. A caller must initialise it first.
    char untouched[8] = "keep";
    const Page page = SerialPage(0x1A, 0);
    CUDVDevice_Base::ParseSerialNumber(page.data(), untouched);
    EXPECT_STREQ(untouched, "keep");
}

TEST(InfoPages, DeviceStringsComeFromTheirOffsets)
{
    Page page{};
    // Vendor and product ids are stored low byte first, so 2E 5C reads "5C2E". The controller id
    // at 382 is stored high byte first.
    page[8] = 0x2E, page[9] = 0x5C, page[10] = 0x11, page[11] = 0x31;
    // The length byte follows the two-per-character rule, 16 for seven characters, though the text
    // itself takes one byte each.
    page[44] = 2 + 2 * 7;
    std::memcpy(page.data() + 46, "Orvanta", 7);
    page[70] = 2 + 2 * 30;  // 30 characters: cut at 24
    // The page holds 34 characters and the length byte allows 30, so the expected 24 can come only
    // from the parser's own limit.
    std::memcpy(page.data() + 72, "Vardex Secure Drive 3111 with more", 34);
    page[148] = 0x01, page[149] = 0x0A, page[150] = 0xFF;
    std::memcpy(page.data() + 156, "Product Text 16b", 16);
    // The vendor fills 176 to 183 and the revision starts at 184 with no zero between, so each
    // must be read by its width; read as a C string, the vendor would come out as "VendorTx1.23".
    std::memcpy(page.data() + 176, "VendorTx", 8);
    std::memcpy(page.data() + 184, "1.23", 4);
    page[382] = 0x22, page[383] = 0x75;
    CUDVDevice device;
    ASSERT_EQ(device.ParseDeviceStrings(page.data()), 0u);
    EXPECT_STREQ(device.strings.vendor, "VendorTx");
    EXPECT_STREQ(device.strings.product, "Product Text 16b");
    EXPECT_STREQ(device.strings.revision, "1.23");
    EXPECT_STREQ(device.strings.manufacturer, "Orvanta");
    EXPECT_STREQ(device.strings.productName, "Vardex Secure Drive 3111");
    EXPECT_STREQ(device.strings.firmwareVersion, "01.0A.FF");
    EXPECT_STREQ(device.strings.vidText, "5C2E");
    EXPECT_STREQ(device.strings.pidText, "3111");
    EXPECT_EQ(device.strings.controllerId, 0x2275u);
}

// Controller 0x2230 sets the flag with kind byte 0, while 0x2231 needs kind 11. The id 0x3022 is
// 0x2230 with its bytes swapped, so that row fails if the id is read in the wrong order.
TEST(InfoPages, U32FlagFromControllerIdOrKindByte)
{
    struct Row {
        std::uint16_t controllerId;
        std::uint8_t kind;
        std::uint8_t flag;
    };
    const Row rows[] = {{0x2230, 0, 1}, {0x2231, 11, 1}, {0x2231, 10, 0}, {0x3022, 0, 0}};
    for (const Row& r : rows) {
        Page page{};
        page[382] = static_cast<std::uint8_t>(r.controllerId >> 8);
        page[383] = static_cast<std::uint8_t>(r.controllerId);
        page[397] = r.kind;
        CUDVDevice device;
        std::uint8_t flag = 9;
        ASSERT_EQ(device.ParseU32Flag(&flag, page.data()), 0u);
        EXPECT_EQ(flag, r.flag) << std::hex << r.controllerId << " " << int(r.kind);
        // The flag is also kept in the object, and both copies must agree.
        EXPECT_EQ(device.u32Flag, r.flag);
    }
}

// Runs all 512 pairs of code and flag, so a pair added to or dropped from the layout table fails
// here. Positions are LUN indexes from 0, with -1 for a part the layout does not have. The flag
// can swap the order: code 21 has the CD-ROM at 1 with flag 1 and at 0 with flag 0.
TEST(InfoPages, EveryLayoutCodeWithEitherFlag)
{
    struct Known {
        std::uint32_t code;
        std::uint8_t flag;
        std::uint32_t luns;
        int cdrom, secure, publicArea;
    };
    // The layout table, flag 1 then flag 0 where a code has both.
    const Known known[] = {
        {3, 1, 1, -1, -1, 0},  {3, 0, 1, -1, -1, 0},  {255, 1, 1, -1, -1, 0}, {255, 0, 1, -1, -1, 0},
        {7, 1, 2, -1, 0, 1},   {7, 0, 2, -1, 0, 1},   {8, 1, 1, -1, 0, 0},    {8, 0, 1, -1, 0, 0},
        {12, 0, 2, -1, 0, 1},  {15, 0, 1, -1, -1, 0}, {21, 1, 2, 1, 0, -1},   {21, 0, 2, 0, 1, -1},
        {22, 1, 2, 0, 1, -1},  {24, 0, 2, 0, 1, -1},  {25, 1, 2, 0, 1, -1},   {26, 0, 1, -1, 0, 0},
        {27, 1, 3, 0, 1, 2},   {28, 1, 2, 0, 1, -1},  {30, 1, 1, 0, -1, -1},  {30, 0, 1, 0, -1, -1},
        {31, 1, 3, 0, 1, 2},   {31, 0, 3, 0, 1, 2},   {33, 1, 2, -1, 1, 0},
    };
    for (std::uint32_t code = 0; code < 256; ++code) {
        for (const std::uint8_t flag : {0, 1}) {
            // A pair not in the table must return 1 and still write its outputs: no LUNs and -1
            // for each position. Code 12 with flag 1 is such a pair, as only flag 0 is listed.
            Known expected{code, flag, 0, -1, -1, -1};
            bool listed = false;
            for (const Known& k : known) {
                if (k.code == code && k.flag == flag) {
                    expected = k;
                    listed = true;
                }
            }
            std::uint32_t luns = 99;
            int cdrom = 9, secure = 9, publicArea = 9;
            EXPECT_EQ(CUDVDevice_Base::GetLunLayout(code, flag, &luns, &cdrom, &secure, &publicArea), listed ? 0u : 1u)
                << code << "/" << int(flag);
            EXPECT_EQ(luns, expected.luns) << code << "/" << int(flag);
            EXPECT_EQ(cdrom, expected.cdrom) << code << "/" << int(flag);
            EXPECT_EQ(secure, expected.secure) << code << "/" << int(flag);
            EXPECT_EQ(publicArea, expected.publicArea) << code << "/" << int(flag);
        }
    }
}

// Each list that is given must hold the drive's value, and a list left out does not restrict.
// Vendor and product ids are compared as pairs at the same index: the drive is 0x1234 with 0x3111,
// and the swapped lists hold both values but never together.
TEST(InfoPages, FilterListsMustEachHoldTheDrivesValue)
{
    Page defaultPage{}, infoPage{};
    defaultPage[8] = 0x34, defaultPage[9] = 0x12, defaultPage[10] = 0x11, defaultPage[11] = 0x31;
    defaultPage[154] = 0x00, defaultPage[155] = 0x07;  // firmware type 7
    defaultPage[382] = 0x22, defaultPage[383] = 0x75;
    infoPage[172] = 28;
    const std::uint32_t vids[] = {0x1234, 0x3111}, pids[] = {0x3111, 0x1234};
    const std::uint32_t swappedVids[] = {0x3111, 0x1234};
    // Only the low 16 bits count, so 0xFFFF2275 matches the drive's 0x2275.
    const std::uint32_t cids[] = {0x2315, 0xFFFF2275}, otherCids[] = {0x2315};
    const std::uint32_t types[] = {7}, layouts[] = {0x11C};  // only the low 8 bits: 28
    struct Row {
        const char* what;
        const std::uint32_t *cids, *types, *layouts, *vids, *pids;
        std::uint32_t ncid, ntype, nlayout, npairs;
        std::uint8_t match;
    };
    const Row rows[] = {
        {"no lists", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 1},
        {"the pair at one position", nullptr, nullptr, nullptr, vids, pids, 0, 0, 0, 1, 1},
        {"the values at different positions", nullptr, nullptr, nullptr, swappedVids, pids, 0, 0, 0, 2, 0},
        {"controller id, low 16 bits", cids, nullptr, nullptr, nullptr, nullptr, 2, 0, 0, 0, 1},
        {"another controller id", otherCids, nullptr, nullptr, nullptr, nullptr, 1, 0, 0, 0, 0},
        {"firmware type and layout", nullptr, types, layouts, nullptr, nullptr, 0, 1, 1, 0, 1},
        {"every list, one failing", otherCids, types, layouts, vids, pids, 1, 1, 1, 1, 0},
    };
    for (const Row& r : rows) {
        std::uint8_t match = 7;
        // The call returns 0 for a mismatch too; the verdict is in match alone.
        EXPECT_EQ(CUDVDevice_Base::MatchDeviceFilterPages('G', &match, r.cids, r.ncid, r.types, r.ntype, r.layouts,
                                                          r.nlayout, nullptr, 0, r.vids, r.pids, r.npairs,
                                                          infoPage.data(), defaultPage.data()),
                  0u)
            << r.what;
        EXPECT_EQ(match, r.match) << r.what;
    }
}

// Counts the 16-bit words before the first end mark, FFFF or F0C0, without the mark itself. In the
// last row C0F0 and FFFE count as words and the F0C0 behind them ends the table, giving 2.
TEST(InfoPages, TableWordsStopAtTheirEndMarks)
{
    struct Row {
        std::vector<std::uint8_t> start;
        std::uint32_t words;
    };
    const Row rows[] = {
        {{0xFF, 0xFF}, 0},
        {{0x00, 0x01, 0xF0, 0xC0}, 1},
        {{0x00, 0x01, 0x00, 0x02, 0xFF, 0xFF}, 2},
        {{0xC0, 0xF0, 0xFF, 0xFE, 0xF0, 0xC0}, 2},  // big-endian: C0F0 and FFFE are no marks
    };
    for (const Row& r : rows) {
        std::vector<std::uint8_t> table(2048 + 2, 0x11);
        std::copy(r.start.begin(), r.start.end(), table.begin());
        std::uint32_t words = 0;
        ASSERT_EQ(CUDVDevice_Base::CountTableWords(table.data(), &words), 0u);
        EXPECT_EQ(words, r.words);
    }
    // Twice the 2048 bytes that the count may cover: without a mark it must stop at 1024 words and
    // not run on to the end of the buffer.
    std::vector<std::uint8_t> unmarked(4096, 0x11);
    std::uint32_t words = 0;
    CUDVDevice_Base::CountTableWords(unmarked.data(), &words);
    EXPECT_EQ(words, 1024u);
}

// The high nibble of byte 396 is passed on as it is, and the low nibble is translated: 0 gives 1,
// 1 and 6 give 2, 3 gives 3, 7 and D give 4. So 0x81 yields 8 and 2. A low nibble of C returns 2,
// and 2, 5, E and F return 3.
TEST(InfoPages, FlashGeometryNibbles)
{
    struct Row {
        std::uint8_t byte396;
        std::uint32_t result;
        std::uint8_t high, low;
    };
    const Row rows[] = {
        {0x00, 0, 0, 1}, {0x81, 0, 8, 2}, {0x26, 0, 2, 2}, {0x33, 0, 3, 3}, {0x1D, 0, 1, 4},
        {0x47, 0, 4, 4}, {0x9C, 2, 0, 0}, {0x02, 3, 0, 0}, {0x05, 3, 0, 0}, {0x0E, 3, 0, 0},
        {0x8F, 3, 0, 0},
    };
    Page ifr{};
    // Stored low byte first, these four bytes read as 0x12345678.
    ifr[144] = 0x78, ifr[145] = 0x56, ifr[146] = 0x34, ifr[147] = 0x12;
    for (const Row& r : rows) {
        Page info{};
        info[396] = r.byte396;
        std::uint8_t high = 0, low = 0;
        std::uint32_t value = 0;
        EXPECT_EQ(CUDVDevice_U32::ParseFlashGeometry(info.data(), ifr.data(), &high, &low, &value), r.result)
            << std::hex << int(r.byte396);
        // The outputs are compared only after success; nothing is fixed here about their values
        // after an error.
        if (r.result != 0) continue;
        EXPECT_EQ(high, r.high) << std::hex << int(r.byte396);
        EXPECT_EQ(low, r.low) << std::hex << int(r.byte396);
        EXPECT_EQ(value, 0x12345678u);
    }
    std::uint8_t high = 0;
    EXPECT_EQ(CUDVDevice_U32::ParseFlashGeometry(ifr.data(), ifr.data(), &high, nullptr, nullptr), 1u);
}

// The version bytes are printed as two hex digits, so 0x11 appears as "11" and 0x0A as "0A". The
// first row takes its version from bytes 222 to 220 and the second from 206 to 204. The last two
// rows differ only in byte 140, where 1 names "USB 2k" and 99 the plain "MP".
TEST(InfoPages, ProductionToolRecordForms)
{
    struct Row {
        std::map<std::size_t, std::uint8_t> bytes;
        const char* tool;
        const char* version;
    };
    const Row rows[] = {
        {{{222, 3}, {219, 7}, {221, 0x11}, {220, 0x02}}, "MP2263", " v3.11.02"},
        {{{206, 3}, {205, 0x0A}, {204, 0x01}, {140, 173}}, "MP RMA", " v3.0A.01"},
        {{{143, '5'}, {142, 0x20}, {141, 0x00}, {140, 13}}, "MPALL", " v53.20.00"},
        {{{143, '0'}, {140, 1}}, "USB 2k", " v3.11.00"},
        {{{143, '0'}, {140, 99}}, "MP", " v3.11.00"},
    };
    for (const Row& r : rows) {
        Page info{};
        for (const auto& [at, value] : r.bytes) info[at] = value;
        CUDVDevice device;
        std::string version = "x", tool = "x";
        ASSERT_EQ(device.GetMpToolInfo(&version, &tool, info.data()), 0u);
        EXPECT_EQ(tool, r.tool);
        EXPECT_EQ(version, r.version);
    }
}

// Byte 74 holds two bits for each domain, domain 0 in the lowest pair. For domain 1 these are bits
// 2 and 3: 0x0C has both set and gives 0, 0x04 gives 2, 0x08 gives 3, and neither set gives 1.
// Domain 4 has no pair and returns -1.
TEST(InfoPages, LockStatesAndFirmwareClassOfTheRdPage)
{
    struct Row {
        std::uint8_t byte74;
        std::uint8_t domain;
        int state;
    };
    const Row rows[] = {
        {0x0C, 1, 0}, {0x0C, 0, 1}, {0x0C, 2, 1}, {0x0C, 3, 1}, {0x04, 1, 2},
        {0x08, 1, 3}, {0xC0, 3, 0}, {0x40, 3, 2}, {0x03, 0, 0}, {0xFF, 4, -1},
    };
    for (const Row& r : rows) {
        Page rd{};
        rd[74] = r.byte74;
        rd[511] = 23;
        std::uint32_t firmwareClass = 9;
        EXPECT_EQ(CUDVDevice::ParseDomainLockState(r.domain, rd.data(), &firmwareClass), r.state)
            << std::hex << int(r.byte74) << " domain " << int(r.domain);
        // For a domain out of range the class is left unwritten, so it keeps its 9.
        EXPECT_EQ(firmwareClass, r.state == -1 ? 9u : 1u) << "domain " << int(r.domain);
    }
    // The values on both sides of 23 fix the limits: lower ones give class 0, 23 itself 1 and
    // higher ones 2.
    const std::pair<std::uint8_t, std::uint32_t> classes[] = {{0, 0}, {22, 0}, {23, 1}, {24, 2}, {255, 2}};
    for (const auto& [byte511, expected] : classes) {
        Page rd{};
        rd[511] = byte511;
        std::uint32_t firmwareClass = 9;
        CUDVDevice::ParseDomainLockState(0, rd.data(), &firmwareClass);
        EXPECT_EQ(firmwareClass, expected) << int(byte511);
    }
}

// The last byte weighs most, so {1, 2} is 0x0201 and exceeds {2, 1}, which is 0x0102. The result
// is 1 when the first is greater, 2 when the second is, and 0 when they are equal or empty. In the
// last row the upper bytes tie and the lowest decides.
TEST(InfoPages, CompareLittleEndianFromTheTopByte)
{
    struct Row {
        std::vector<std::uint8_t> a, b;
        std::uint32_t result;
    };
    const Row rows[] = {
        {{1, 2}, {2, 1}, 1}, {{2, 1}, {1, 2}, 2}, {{5, 5}, {5, 5}, 0}, {{}, {}, 0}, {{9, 0, 1}, {0, 0, 1}, 1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CUDVDevice::CompareLittleEndian(r.a.data(), r.b.data(), static_cast<std::uint8_t>(r.a.size())),
                  r.result);
    }
}

// The checks run in a fixed order, kind in byte 24 (16), then byte 12 (17), then byte 13 (18), and
// the first mismatch gives the result. The flag is bit 1 of byte 26 alone.
TEST(InfoPages, DomainTableIdsAndFlag)
{
    DOV32DomainTable table{};
    table.bytes[12] = 1, table.bytes[13] = 2, table.bytes[24] = 2, table.bytes[26] = 0x02;
    EXPECT_TRUE(CUDVDevice_U32::DomainTableFlag(table));
    EXPECT_EQ(CUDVDevice_U32::CheckDomainTableIds(table, 1, 9, 9), 16u) << "the kind is looked at first";
    EXPECT_EQ(CUDVDevice_U32::CheckDomainTableIds(table, 2, 0, 9), 17u);
    EXPECT_EQ(CUDVDevice_U32::CheckDomainTableIds(table, 2, 1, 3), 18u);
    EXPECT_EQ(CUDVDevice_U32::CheckDomainTableIds(table, 2, 1, 2), 0u);
    // 0xFD sets every bit except bit 1, so a test for a nonzero byte would wrongly report the
    // flag.
    table.bytes[26] = 0xFD;
    EXPECT_FALSE(CUDVDevice_U32::DomainTableFlag(table));
}

// Null (1) and zero length (2) are reported before the characters are looked at. The hex check
// then returns 4 for any other character, including a space and the x of "0x12". ':' and 'g'
// directly follow '9' and 'f' in ASCII and so test the range ends.
TEST(ArgumentChecks, BuffersAndHexStrings)
{
    struct Row {
        const char* text;
        std::uint32_t length;
        std::uint32_t buffer, hex;
    };
    const Row rows[] = {
        {nullptr, 4, 1, 1}, {"abc", 0, 2, 2},     {"09afAF", 6, 0, 0}, {"12!4", 4, 0, 4},
        {"12:4", 4, 0, 4},  {"0x12", 4, 0, 4},    {"g", 1, 0, 4},      {"Ff 0", 4, 0, 4},
    };
    for (const Row& r : rows) {
        // Streaming a null char pointer is undefined, hence the replacement text.
        EXPECT_EQ(CUDVDevice_Base::CheckBuffer(r.text, r.length), r.buffer) << (r.text ? r.text : "null");
        EXPECT_EQ(CUDVDevice_Base::CheckHexString(r.text, r.length), r.hex) << (r.text ? r.text : "null");
    }
}

// The user index is checked first, so 2 with 3, wrong in both, gives 16 and not 17. The strict
// form also refuses user 255 and domains 2 and 255, which the loose form accepts; user 254 fails
// in both.
TEST(SessionIndexes, UsersThenDomains)
{
    struct Row {
        std::uint8_t user, domain;
        std::uint32_t loose, strict;
    };
    const Row rows[] = {
        {2, 0, 16, 16},   {0, 3, 17, 17},   {255, 254, 0, 16}, {1, 131, 0, 0},
        {0, 255, 0, 17},  {2, 3, 16, 16},   {0, 2, 0, 17},     {254, 130, 16, 16},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CUDVDevice_U32::CheckSessionIndexes(r.user, r.domain), r.loose) << int(r.user) << "/" << int(r.domain);
        EXPECT_EQ(CUDVDevice_U32::CheckSessionIndexesStrict(r.user, r.domain), r.strict)
            << int(r.user) << "/" << int(r.domain);
    }
}

}  // namespace
