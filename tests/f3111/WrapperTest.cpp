// The wrapper over a platform without drives: its statuses, pauses and slots that need
// no device.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "families/f3111/DeviceWrapperOv.h"
#include "families/f3111/api/Dov32Api.h"
#include "frame/DWStatus.h"
#include "tests/f3111/FamilyValues.h"
#include "tests/sdk/commands/FakeCommandDevices.h"

namespace f3111 {
namespace {

using std::chrono::milliseconds;

// Each test builds a wrapper on a fake command context and checks the status codes, texts and
// pauses that come back. Rig joins the two: the fake is declared before the wrapper because the
// wrapper's constructor takes the fake's clock, and members are built in declaration order and
// destroyed in reverse. Tests reach through the fake to set the administrator flag or to read the
// recorded sleeps. Only the listing test gets a successful Initialize; the others use a wrapper
// that was never initialized or whose Initialize fails.
template <class Interface>
struct Rig {
    explicit Rig(const FamilyTraits& traits) : wrapper(traits, testvalues::Values(), "", fake.clock) {}
    commandstest::FakeCommandContext fake;
    DeviceWrapperOv<Interface> wrapper;
};

TEST(Wrapper, EachBuildHasItsTypeAndPrefix)
{
    Rig<IDeviceWrapperOv3111> v3111(Traits3111());
    Rig<IDeviceWrapperOv3100> v3100(Traits3100());
    EXPECT_EQ(v3111.wrapper.GetControllerType(), 11);
    EXPECT_EQ(v3100.wrapper.GetControllerType(), 10);
    EXPECT_EQ(v3111.wrapper.GetMinPasswordLength(), 8);
    EXPECT_EQ(v3111.wrapper.GetMaxPasswordLength(), 127);

    // The same refusal on both builds, so the two texts below differ only in the prefix: VE3111
    // against ZO3100.
    IDWStatusPtr a = v3111.wrapper.SetActiveDevice('E');
    IDWStatusPtr b = v3100.wrapper.SetActiveDevice('E');
    EXPECT_EQ(a->GetCode(), 6);
    EXPECT_STREQ(a->GetMessage(), "VE3111: Failed to select active device.");
    EXPECT_STREQ(b->GetMessage(), "ZO3100: Failed to select active device.");
    // The refused 'E' is not kept as the active letter.
    EXPECT_EQ(v3111.wrapper.GetActiveDriveLetter(), '_');
}

TEST(Wrapper, NothingSelectedGivesEmptyIdentityAndNoMountPoints)
{
    Rig<IDeviceWrapperOv3111> rig(Traits3111());
    EXPECT_STREQ(rig.wrapper.GetSerial(), "");
    EXPECT_STREQ(rig.wrapper.GetVendorName(), "");
    EXPECT_EQ(rig.wrapper.GetVendorId(), 0);
    char buffer[8] = {};
    unsigned int length = sizeof buffer;
    IDWStatusPtr cd = rig.wrapper.GetPublicMountPoint(buffer, &length);
    IDWStatusPtr secure = rig.wrapper.GetSecurityMountPoint(buffer, &length);
    EXPECT_EQ(cd->GetCode(), 19);
    EXPECT_STREQ(cd->GetMessage(), "VE3111: CD partition not found.");
    EXPECT_EQ(secure->GetCode(), 18);
    EXPECT_STREQ(secure->GetMessage(), "VE3111: Security partition not found.");
}

TEST(Wrapper, ConstantSlotsReportNothing)
{
    Rig<IDeviceWrapperOv3111> rig(Traits3111());
    // 7 is a marker: the size query returns false and must leave it as it was.
    unsigned int size = 7;
    EXPECT_FALSE(rig.wrapper.DisableSecurePartitionPassword("12345678", 8));
    EXPECT_FALSE(rig.wrapper.GetSecurePartitionSize(&size));
    EXPECT_FALSE(rig.wrapper.ResizeSecurePartition(1));
    EXPECT_FALSE(rig.wrapper.Reserved37(1));
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(rig.wrapper.Reserved27(), 0);
}

TEST(Wrapper, InitializeFailsNamingAMissingSetting)
{
    // Built by hand because Rig always passes a full set of values; here the settings are absent
    // and the third argument carries the reason, which becomes the second line of the status text.
    commandstest::FakeCommandContext fake;
    DeviceWrapperOv<IDeviceWrapperOv3111> wrapper(Traits3111(), std::nullopt,
                                                  "[f3111] hidden_domain_password: missing", fake.clock);
    IDWStatusPtr status = wrapper.Initialize(nullptr);
    EXPECT_EQ(status->GetCode(), 3);
    EXPECT_STREQ(status->GetMessage(),
                 "VE3111: Failed to initialize DeviceSDK.\n[f3111] hidden_domain_password: missing");
}

TEST(Wrapper, ListingWithoutDrivesRetriesThenFallsBackToHid)
{
    Rig<IDeviceWrapperOv3111> rig(Traits3111());
    // The forced channel is the process's SDK state: put it back while the SDK still runs,
    // or every later row in this process reaches its drives over HID.
    struct ChannelPutBack {
        // Declared after the rig, so it runs before the wrapper is destroyed, also when an ASSERT
        // leaves the test early.
        ~ChannelPutBack() { EXPECT_EQ(DOV_Force_to_Enable_HID_Channel(0), 0u); }
    } putBack;
    rig.fake.devices.administrator.administrator = true;
    IDWStatusPtr init = rig.wrapper.Initialize(nullptr);
    ASSERT_TRUE(init->IsOk()) << init->GetMessage();
    // Starts null to prove that the call hands out a list even though its status is a failure; the
    // list is empty and still has to be released.
    IDeviceList* list = nullptr;
    IDWStatusPtr status = rig.wrapper.GetDeviceList(&list);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 0u);
    list->Release();
    EXPECT_EQ(status->GetCode(), 7);
    EXPECT_STREQ(status->GetMessage(), "VE3111: Device enumeration failed.\nDeviceSDK::Enumeration: ErrCode=19");
    // Three tries 200 ms apart, then the HID channel and ten tries 3000 ms apart; the
    // enumeration of Initialize went the same way first.
    std::vector<milliseconds> one(3, milliseconds(200));
    one.insert(one.end(), 10, milliseconds(3000));
    std::vector<milliseconds> both = one;
    both.insert(both.end(), one.begin(), one.end());
    // Each pass gives 3 + 10 = 13 sleeps, so 26 in all, in this exact order.
    EXPECT_EQ(rig.fake.clock.Sleeps(), both);
    // A second Initialize does nothing.
    IDWStatusPtr again = rig.wrapper.Initialize(nullptr);
    EXPECT_TRUE(again->IsOk());
    // Still 26: the repeated call did not enumerate again.
    EXPECT_EQ(rig.fake.clock.Sleeps().size(), both.size());
}

}  // namespace
}  // namespace f3111
