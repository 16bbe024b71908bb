/*
 * Feeds raw HID report descriptors to the parser and compares the layout it derives with known
 * values. Complete descriptors go through one parameterized test; malformed, too deeply nested and
 * truncated ones test that the parser refuses bad input and stays within its buffer. The last test
 * passes parsed layouts on to IsUsableHidLayout, which decides whether an interface has room for
 * data. The lengths are in bytes and count one byte for the report ID, even where the descriptor
 * declares no IDs.
 */
#include "platform/linux/HidReportDescriptor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::HidReportLayout;
using platform::IsUsableHidLayout;
using platform::ParseHidReportDescriptor;
using Bytes = std::vector<std::uint8_t>;

// Boot keyboard of HID 1.11, appendix B.1.
const Bytes kBootKeyboard = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15,
                             0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08,
                             0x81, 0x01, 0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91,
                             0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00,
                             0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};

// Three-button mouse of HID 1.11, appendix E.10 (a physical
// collection inside the application collection).
const Bytes kBootMouse = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19,
                          0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02,
                          0x95, 0x01, 0x75, 0x05, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15,
                          0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0};

// A FIDO U2F authenticator (FIDO U2F HID protocol): 64-byte reports, page 0xF1D0.
const Bytes kFidoU2f = {0x06, 0xD0, 0xF1, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x20, 0x15, 0x00, 0x26,
                        0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x81, 0x02, 0x09, 0x21, 0x15, 0x00,
                        0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x91, 0x02, 0xC0};

// A keyboard's media keys: two top-level collections with report IDs 2 (consumer,
// 16 bits) and 3 (system control, 3 bits and padding).
const Bytes kMediaKeys = {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x02, 0x19, 0x00, 0x2A, 0x3C, 0x02,
                          0x15, 0x00, 0x26, 0x3C, 0x02, 0x95, 0x01, 0x75, 0x10, 0x81, 0x00, 0xC0, 0x05,
                          0x01, 0x09, 0x80, 0xA1, 0x01, 0x85, 0x03, 0x19, 0x81, 0x29, 0x83, 0x15, 0x00,
                          0x25, 0x01, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0x95, 0x05, 0x81, 0x01, 0xC0};

// A vendor-defined consumer collection (0x0C/0x13) with 64-byte input and output
// reports and a 512-byte feature report, the form of a drive's feature channel.
const Bytes kVendorFeatureChannel = {0x05, 0x0C, 0x09, 0x13, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00,
                                     0x75, 0x08, 0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40, 0x09,
                                     0x01, 0x91, 0x02, 0x96, 0x00, 0x02, 0x09, 0x01, 0xB1, 0x02, 0xC0};

// One row of the parameterized test. It holds a reference to the bytes, so a row has to name a
// descriptor that outlives it, such as the constants above, and not a temporary.
struct RealDescriptor {
    const char* name;
    const Bytes& bytes;
    HidReportLayout expected;
};

class RealDescriptors : public ::testing::TestWithParam<RealDescriptor> {};

TEST_P(RealDescriptors, GiveTheLengthsAndUsageWindowsReports)
{
    const auto& [name, bytes, expected] = GetParam();
    const auto layout = ParseHidReportDescriptor(bytes);
    // ASSERT ends the test here on a refusal, because the lines below dereference the result.
    ASSERT_TRUE(layout) << name;
    EXPECT_EQ(layout->inputLength, expected.inputLength) << name;
    EXPECT_EQ(layout->outputLength, expected.outputLength) << name;
    EXPECT_EQ(layout->featureLength, expected.featureLength) << name;
    EXPECT_EQ(layout->numbered, expected.numbered) << name;
    EXPECT_EQ(layout->usagePage, expected.usagePage) << name;
    EXPECT_EQ(layout->usage, expected.usage) << name;
}

// The expected values are input, output and feature length, numbered, usage page and usage. For
// the keyboard, input is 8 + 8 + 6 * 8 = 64 bits, so 8 bytes and the ID byte make 9; output is 5 +
// 3 bits, so 1 + 1 = 2. The media keys have reports of 2 and 1 data bytes: the longer gives 2 + 1
// = 3, and the usage is that of the first collection. The feature count 0x0200 gives 512 + 1 =
// 513.
INSTANTIATE_TEST_SUITE_P(
    HidReportDescriptor, RealDescriptors,
    ::testing::Values(RealDescriptor{"boot_keyboard", kBootKeyboard, {9, 2, 0, false, 0x01, 0x06}},
                      RealDescriptor{"boot_mouse", kBootMouse, {4, 0, 0, false, 0x01, 0x02}},
                      RealDescriptor{"FIDO_U2F", kFidoU2f, {65, 65, 0, false, 0xF1D0, 0x01}},
                      RealDescriptor{"media_keys", kMediaKeys, {3, 0, 0, true, 0x0C, 0x01}},
                      RealDescriptor{"feature_channel", kVendorFeatureChannel, {65, 65, 513, false, 0x0C, 0x13}}),
    [](const ::testing::TestParamInfo<RealDescriptor>& info) { return std::string(info.param.name); });

TEST(HidReportDescriptor, RefusesMalformedDescriptors)
{
    // Each entry breaks one rule. In the last, size and count are both 0xFFFFFFFF: multiplied in
    // 32 bits they would wrap to 1 and pass for a tiny report, so the product needs a wider type
    // or a check beforehand.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"item cut short", {0x05, 0x01, 0x09}},
        {"collection never closed", {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01}},
        {"end without collection", {0xC0}},
        {"report ID 0", {0x85, 0x00, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02}},
        {"pop without push", {0xB4}},
        {"long item cut short", {0xFE, 0x10, 0x00, 0x01}},
        {"report beyond 16-bit lengths", {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02}},
    };
    for (const auto& [name, bytes] : cases) EXPECT_FALSE(ParseHidReportDescriptor(bytes)) << name;

    // Forty collections are opened and forty closed, so the descriptor is balanced and the depth
    // is what has to get it refused.
    Bytes deep;
    for (int i = 0; i < 40; ++i) deep.insert(deep.end(), {0xA1, 0x00});
    for (int i = 0; i < 40; ++i) deep.push_back(0xC0);
    EXPECT_FALSE(ParseHidReportDescriptor(deep)) << "nesting is bounded";
}

TEST(HidReportDescriptor, EveryCutOfARealDescriptorIsParsedOrRefusedSafely)
{
    // Under the address sanitizer this shows that no prefix reads past its end.
    for (const Bytes* real : {&kBootKeyboard, &kMediaKeys, &kVendorFeatureChannel}) {
        // Runs from the empty prefix to one byte short of the whole.
        for (std::size_t n = 0; n < real->size(); ++n) {
            // The prefix is copied to a vector of its own, so a read past its end leaves the
            // allocation. In a view of the full array the same read would find valid bytes and go
            // unnoticed.
            const Bytes cut(real->begin(), real->begin() + static_cast<std::ptrdiff_t>(n));
            if (const auto layout = ParseHidReportDescriptor(cut)) {
                // A prefix may parse, for instance one that ends after the first of two
                // collections. The complete descriptors have input lengths of 9, 3 and 65, and a
                // cut cannot add to them.
                EXPECT_LE(layout->inputLength, 65u);
            }
        }
    }
}

TEST(HidReportDescriptor, InterfacesWithoutRoomForDataAreNotUsable)
{
    // This one has a feature length of 0, meaning no feature report, and is still usable. The last
    // check below has length 1, a report with an ID and no data, and is refused.
    EXPECT_TRUE(IsUsableHidLayout(*ParseHidReportDescriptor(kFidoU2f)));
    EXPECT_TRUE(IsUsableHidLayout(*ParseHidReportDescriptor(kVendorFeatureChannel)));
    EXPECT_FALSE(IsUsableHidLayout(*ParseHidReportDescriptor(kBootMouse))) << "no output report";
    // Input and output reports that hold no data byte: lengths of 1.
    const Bytes empty = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75,
                         0x00, 0x95, 0x00, 0x81, 0x02, 0x91, 0x02, 0xC0};
    // Size 0 times count 0 is no data, which leaves the ID byte: 0 + 1 = 1. The parser accepts
    // this; refusing it is left to IsUsableHidLayout.
    const auto layout = ParseHidReportDescriptor(empty);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->inputLength, 1u);
    EXPECT_FALSE(IsUsableHidLayout(*layout));
    EXPECT_FALSE(IsUsableHidLayout({65, 65, 1, false, 0xFF00, 1})) << "a feature report of length 1";
}

}  // namespace
