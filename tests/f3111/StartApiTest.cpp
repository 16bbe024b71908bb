/*
 * Checks two entry points of the SDK's start API: the library's self-description, and the started
 * or stopped state that other calls depend on. GetDllInfo reads its buffer before writing to it:
 * the incoming bytes choose between a four-byte version and a long text. The start tests walk the
 * process-wide state through refused calls, a start and a stop, and end stopped so that the next
 * test finds the SDK as it expects.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "families/f3111/api/Dov32Api.h"
#include "tests/sdk/commands/FakeCommandDevices.h"

namespace f3111 {
namespace {

// An array, not a pointer, so that sizeof counts the terminating zero and the copies below carry
// it into the buffer.
constexpr char kSelector[] = "k9r8m7t6w5z";

TEST(GetDllInfo, GivesTheVersionUnlessAskedForTheText)
{
    std::array<char, 100> zeroed{};
    ASSERT_EQ(GetDllInfo(zeroed.data(), zeroed.size()), 0u);
    // The version comes as raw bytes, lowest first: 09 12 19 20 is 0x20191209, the value
    // DOV_InitAPI reports below.
    EXPECT_EQ(std::memcmp(zeroed.data(), "\x09\x12\x19\x20", 4), 0);

    std::array<char, 1000> text{};
    std::memcpy(text.data(), kSelector, sizeof kSelector);
    ASSERT_EQ(GetDllInfo(text.data(), text.size()), 0u);
    const std::string info(text.data());
    // 913 characters and the terminating zero make 914, which is why a buffer of 913 is refused in
    // the next test.
    EXPECT_EQ(info.size() + 1, 914u);
    EXPECT_EQ(info.rfind("For : ZU2263_VUR\r\nVersion : 20090811\r\n", 0), 0u);
    EXPECT_NE(info.find("\r\n\tDuv_InitAPI\r\n"), std::string::npos);
    EXPECT_EQ(info.substr(info.size() - 2), "\r\n");
    EXPECT_EQ(info.substr(info.size() - 51), "\tDuv_Get_Current_Number_of_Attempts_ProtectHidden\r\n");
}

TEST(GetDllInfo, RefusesANullOrTooSmallBuffer)
{
    EXPECT_EQ(GetDllInfo(nullptr, 1000), 10u);
    std::array<char, 913> almost{};
    std::memcpy(almost.data(), kSelector, sizeof kSelector);
    EXPECT_EQ(GetDllInfo(almost.data(), almost.size()), 10u);
    // The first byte after the selector is still zero, so the refused call did not start copying
    // the text over it.
    EXPECT_EQ(almost[sizeof kSelector], '\0');  // nothing written
    std::array<char, 3> tiny{};
    EXPECT_EQ(GetDllInfo(tiny.data(), tiny.size()), 10u);
}

TEST(StartApi, StartsOnceAndStopsOnce)
{
    commandstest::FakeCommandContext fake;
    unsigned int version = 0;
    EXPECT_EQ(DOV_Force_to_Enable_HID_Channel(1), 13u);
    int hid = -1;
    EXPECT_EQ(DOV_isHID(&hid), 12u);
    EXPECT_EQ(DOV_CloseAPI(), 14u);
    ASSERT_EQ(DOV_InitAPI(&version), 0u);
    EXPECT_EQ(version, 0x20191209u);
    EXPECT_EQ(DOV_InitAPI(&version), 13u);
    EXPECT_EQ(DOV_isHID(nullptr), 10u);
    EXPECT_EQ(DOV_CloseAPI(), 0u);
    EXPECT_EQ(DOV_CloseAPI(), 14u);
}

TEST(StartApi, ForcingTheHidChannelMakesEveryDeviceHid)
{
    commandstest::FakeCommandContext fake;
    fake.devices.administrator.administrator = true;
    unsigned int version = 0;
    ASSERT_EQ(DOV_InitAPI(&version), 0u);
    ASSERT_EQ(DOV_Force_to_Enable_HID_Channel(0), 0u);  // the choice outlives a stop of the SDK
    int hid = -1;
    ASSERT_EQ(DOV_isHID(&hid), 0u);
    EXPECT_EQ(hid, 0);
    ASSERT_EQ(DOV_Force_to_Enable_HID_Channel(1), 0u);
    ASSERT_EQ(DOV_isHID(&hid), 0u);
    EXPECT_EQ(hid, 1);
    // Switched back before the stop, because the choice would otherwise carry over into later
    // tests of the same process.
    ASSERT_EQ(DOV_Force_to_Enable_HID_Channel(0), 0u);
    ASSERT_EQ(DOV_isHID(&hid), 0u);
    EXPECT_EQ(hid, 0);
    EXPECT_EQ(DOV_CloseAPI(), 0u);
}

}  // namespace
}  // namespace f3111
