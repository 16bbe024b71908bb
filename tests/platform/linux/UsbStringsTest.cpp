/*
 * Checks how USB string descriptors are parsed and fetched, with a fake device in place of
 * hardware. The first test feeds raw bytes straight to the parsing functions. The others call
 * ReadUsbString and KnockUsbStrings, which ask the fake for index 0 to learn a language and then
 * request the wanted indexes in it. The fake's request log lets the tests assert order, language
 * and length besides the returned text.
 */
#include "platform/linux/UsbStrings.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/WinError.h"
#include "platform/linux/StringDescriptor.h"

namespace {

using namespace platform;
using Bytes = std::vector<std::uint8_t>;

// A device's default pipe: string descriptors by index, and the requests it saw.
class ScriptedDevice : public UsbControl {
public:
    // The request is logged before a refusal is looked up, so refused requests count too. An index
    // with no entry gives an empty reply, because operator[] inserts an empty vector, and long
    // replies are cut to maxLength.
    int GetStringDescriptor(const UsbAddress&, std::uint8_t index, std::uint16_t langId, std::uint16_t maxLength,
                            std::vector<std::uint8_t>& reply) override
    {
        requests.push_back({index, langId, maxLength});
        if (refused.contains(index)) return refused[index];
        reply = strings[index];
        if (reply.size() > maxLength) reply.resize(maxLength);
        return kErrorSuccess;
    }
    int Reset(const UsbAddress&) override { return kErrorSuccess; }

    std::map<std::uint8_t, Bytes> strings{{0, {4, 3, 0x07, 0x04}}};  // German (Austria) first
    std::map<std::uint8_t, int> refused;
    std::vector<std::array<unsigned, 3>> requests;
};

TEST(StringDescriptor, ChecksLengthAndTypeBeforeUse)
{
    EXPECT_EQ(StringDescriptorText(Bytes{6, 3, 'A', 0, 'B', 0}), (Bytes{'A', 0, 'B', 0}));
    EXPECT_EQ(StringDescriptorText(Bytes{2, 3}), Bytes{});
    EXPECT_EQ(StringDescriptorText(Bytes{4, 3, 'A', 0, 'j', 'u', 'n', 'k'}), (Bytes{'A', 0}))
        << "bytes beyond bLength are not the string";
    const std::vector<std::pair<const char*, Bytes>> refused = {
        {"nothing", {}},
        {"odd length", {5, 3, 'A', 0, 'B'}},
        {"length beyond the reply", {10, 3, 'A', 0}},
        {"length below the header", {0, 3}},
        {"not a string descriptor", {4, 2, 'A', 0}},
    };
    for (const auto& [name, raw] : refused) EXPECT_FALSE(StringDescriptorText(raw)) << name;

    EXPECT_EQ(FirstLanguage(Bytes{6, 3, 0x09, 0x04, 0x07, 0x04}), 0x0409);
    EXPECT_FALSE(FirstLanguage(Bytes{2, 3})) << "no language at all";

    // The units are 0x0056, 0x00E4 and the pair D83D DE00, low byte first. The pair joins into
    // U+1F600, which takes four UTF-8 bytes.
    EXPECT_EQ(Utf8FromUtf16Le(Bytes{'V', 0, 0xE4, 0x00, 0x3D, 0xD8, 0x00, 0xDE}), "V\xC3\xA4\xF0\x9F\x98\x80");
    EXPECT_FALSE(Utf8FromUtf16Le(Bytes{0x3D, 0xD8, 'A', 0})) << "an unpaired surrogate";
}

TEST(UsbStrings, ReadsInTheFirstLanguage)
{
    ScriptedDevice device;
    device.strings[3] = {8, 3, 'S', 0, 'N', 0, '1', 0};
    Bytes text;
    ASSERT_EQ(ReadUsbString(device, {1, 9}, 3, text), kErrorSuccess);
    EXPECT_EQ(text, (Bytes{'S', 0, 'N', 0, '1', 0}));
    EXPECT_EQ(device.requests.back(), (std::array<unsigned, 3>{3, 0x0407, 255}));

    // The header claims 9 bytes but only 4 arrive, so the read fails although the device itself
    // reported success.
    device.strings[5] = {9, 3, 'X', 0};
    EXPECT_EQ(ReadUsbString(device, {1, 9}, 5, text), kErrorGenFailure);
    device.strings[0] = {2, 3};
    EXPECT_EQ(ReadUsbString(device, {1, 9}, 3, text), kErrorGenFailure) << "no language list";
    EXPECT_EQ(ReadUsbString(device, {1, 9}, 0, text), kErrorInvalidParameter);
}

TEST(UsbStrings, KnockAsksInOrderWithSixteenBytesAndStopsAtARefusal)
{
    ScriptedDevice device;
    ASSERT_EQ(KnockUsbStrings(device, {1, 9}, {5, 5, 6, 6, 5, 5}), kErrorSuccess);
    ASSERT_EQ(device.requests.size(), 7u);
    const std::uint8_t order[] = {5, 5, 6, 6, 5, 5};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(device.requests[i + 1], (std::array<unsigned, 3>{order[i], 0x0407, 16}));
    }

    device.requests.clear();
    device.refused[6] = kErrorDeviceNotConnected;  // the device left after the second request
    EXPECT_EQ(KnockUsbStrings(device, {1, 9}, {5, 5, 6, 6, 5, 5}), kErrorDeviceNotConnected);
    // The log holds indexes 0, 5, 5 and 6: the language list is read again on this second call,
    // and nothing follows the refused 6.
    EXPECT_EQ(device.requests.size(), 4u);
}

}  // namespace
