// Start, enumeration, readiness, selection and the slots that read what the selection
// stored: the repetition rule with its pauses, the rewrites, the waits on the clock, the
// mount points and the identity getters.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/f5304/wrapper/WrapperRig.h"

namespace {

using namespace std::chrono_literals;
using f5304::CallId;
using f5304test::Outcome;
using f5304test::Take;
using f5304test::WrapperRig;
using Sleeps = std::vector<std::chrono::milliseconds>;

// Each row scripts what successive InitAPI calls return, then checks the number of calls, the
// pauses between them and the code the caller gets. The last result decides the outcome: {-1234,
// 21, 0} takes three calls and two pauses and ends in success.
TEST(RepetitionTest, NonFinalResultsAreTriedThreeTimes200msApart)
{
    struct Row {
        std::vector<int> results;
        int calls;
        Sleeps sleeps;
        // The wrapper's own result code, not the SDK's: both 1 and 20 from InitAPI come out as 3.
        int code;
    };
    const Row rows[] = {
        {{1, 1, 1}, 3, Sleeps(2, 200ms), 3},  // not final: three calls
        {{-1234, 21, 0}, 3, Sleeps(2, 200ms), 0},
        {{20}, 1, {}, 3},   // final at once
        {{75}, 1, {}, 3},
        {{76}, 1, {}, 0},   // already initialised counts as 0
        {{1, 76}, 2, Sleeps(1, 200ms), 0},
    };
    for (const Row& row : rows) {
        // The rig has administrator rights by default, so Initialize neither lists nor waits for a
        // drive, and the clock holds only the pauses of the repetition.
        WrapperRig rig;
        rig.sdk.Script(CallId::InitAPI, row.results);
        const Outcome out = Take(rig.wrapper->Initialize(nullptr));
        EXPECT_EQ(out.code, row.code) << out;
        EXPECT_EQ(rig.sdk.Of(CallId::InitAPI).size(), static_cast<std::size_t>(row.calls));
        EXPECT_EQ(rig.Sleeps(), row.sleeps);
        if (row.code == 3) {
            // The message names the result of the last call made, so the script's last entry must
            // be the one that ended the tries.
            EXPECT_EQ(out.message, "RA5304: Failed to initialize DeviceSDK.\nDeviceSDK: ErrCode=" +
                                       std::to_string(row.results.back()));
        }
    }
}

TEST(InitializeTest, WithoutRightsListsAndWaitsForAReadyDriveOnceOnly)
{
    // Without administrator rights the start has to see a listed and ready drive before it
    // succeeds, hence the listing and readiness calls after InitAPI.
    WrapperRig rig(false);
    EXPECT_EQ(Take(rig.wrapper->Initialize(nullptr)), (Outcome{0, ""}));
    EXPECT_EQ(rig.sdk.Ids(),
              (std::vector<CallId>{CallId::InitAPI, CallId::ListTokens, CallId::ListTokens, CallId::isReady_HIDmode}));
    // 128 records of 19 bytes and the four vendor and product pairs.
    EXPECT_EQ(rig.sdk.Of(CallId::ListTokens).at(0).numbers,
              (std::vector<std::uint64_t>{128, 19, 4, 0x5C2E5304, 0x5C2E5404, 0x5C2EE304, 0x5C2EE404}));
    // Emptying the log lets the second Initialize be judged alone: it reports success without a
    // single SDK call.
    rig.sdk.calls.clear();
    EXPECT_EQ(Take(rig.wrapper->Initialize(nullptr)), (Outcome{0, ""}));
    EXPECT_TRUE(rig.sdk.calls.empty());
}

TEST(InitializeTest, WithRightsNeitherListsNorWaits)
{
    WrapperRig rig(true);
    EXPECT_EQ(Take(rig.wrapper->Initialize(nullptr)), (Outcome{0, ""}));
    EXPECT_EQ(rig.sdk.Ids(), (std::vector<CallId>{CallId::InitAPI}));
    // Even the first selection of a drive skips the readiness check when the process has the
    // rights.
    EXPECT_EQ(Take(rig.wrapper->SetActiveDevice('J')).code, 0);
    EXPECT_TRUE(rig.sdk.Of(CallId::isReady_HIDmode).empty());
}

TEST(InitializeTest, WithoutRightsAndNoDriveFailsAfterTenSeconds)
{
    WrapperRig rig(false);
    // With no drive listed the start can only run into its time limit. The clock is manual, so the
    // ten seconds cost the test no real time.
    rig.sdk.tokens.clear();
    const auto start = rig.clock.Now();
    EXPECT_EQ(Take(rig.wrapper->Initialize(nullptr)).code, 3);
    const auto waited = rig.clock.Now() - start;
    EXPECT_GT(waited, 10s);
    // The upper bound leaves two seconds for the wait to overshoot its limit, so the test does not
    // depend on the exact polling step.
    EXPECT_LE(waited, 12s);
    // A failed start leaves the SDK to be started again.
    rig.sdk.tokens = {{'I', 0, 'J'}};
    EXPECT_EQ(Take(rig.wrapper->Initialize(nullptr)).code, 0);
}

TEST(InitializeTest, MissingBuiltInValuesFailBeforeAnySdkCall)
{
    // The second argument withholds the built-in values. The rig's secretsError text then becomes
    // the second line of the message, behind the "RA5304: " prefix.
    WrapperRig rig(true, false);
    EXPECT_EQ(Take(rig.wrapper->Initialize(nullptr)),
              (Outcome{3, "RA5304: Failed to initialize DeviceSDK.\nRA5304: [f5304] hidden_area_password is not set"}));
    EXPECT_TRUE(rig.sdk.calls.empty());
}

TEST(EnumerationTest, ListsEachDevicesLettersInCdPublicSecureOrder)
{
    WrapperRig rig;
    // A zero stands for a partition the device lacks and yields no letter, so {'I', 0, 'J'} is
    // listed as "IJ" and {0, 0, 'N'} as "N".
    rig.sdk.tokens = {{'I', 0, 'J'}, {'K', 'L', 'M'}, {0, 0, 'N'}};
    IDeviceList* list = nullptr;
    EXPECT_EQ(Take(rig.wrapper->GetDeviceList(&list)).code, 0);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> seen;
    for (unsigned i = 0; i < list->GetCount(); ++i) {
        std::string letters;
        IUsbDev* dev = list->GetItem(i);
        for (unsigned k = 0; k < dev->GetLetterCount(); ++k) letters += dev->GetLetter(k);
        seen.push_back(letters);
    }
    // The letters are already copied into strings here, so nothing reads the list or its items
    // after the release.
    list->Release();
    EXPECT_EQ(seen, (std::vector<std::string>{"IJ", "KLM", "N"}));
}

TEST(EnumerationTest, AfterThreeFailuresForcesTheHidChannelAndTriesTenTimes3sApart)
{
    struct Row {
        std::vector<int> results;
        int listCalls;
        int code;
        std::size_t devices;
    };
    // The first three calls are the ordinary tries and up to ten more follow the forced channel,
    // so 13 failures use up both. In the second row the fourth call fails and the fifth succeeds,
    // which gives five calls and one device.
    const Row rows[] = {
        {std::vector<int>(13, 1), 13, 7, 0},
        {{1, 1, 1, 1, 0}, 5, 0, 1},
        {{1, 1, 1, 75}, 4, 7, 0},  // final: the ten tries end at once
    };
    for (const Row& row : rows) {
        WrapperRig rig;
        rig.sdk.Script(CallId::ListTokens, row.results);
        IDeviceList* list = nullptr;
        const Outcome out = Take(rig.wrapper->GetDeviceList(&list));
        EXPECT_EQ(out.code, row.code) << out;
        // A failed enumeration still hands out a list, an empty one, which the caller has to
        // release like any other.
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->GetCount(), row.devices);
        list->Release();
        EXPECT_EQ(rig.sdk.Of(CallId::ListTokens).size(), static_cast<std::size_t>(row.listCalls));
        // The channel is forced once, before the further tries, and not again for each of them.
        ASSERT_EQ(rig.sdk.Of(CallId::Force_to_Enable_HID_Channel).size(), 1u);
        EXPECT_EQ(rig.sdk.Of(CallId::Force_to_Enable_HID_Channel)[0].numbers, (std::vector<std::uint64_t>{1}));
        if (row.code == 7) {
            EXPECT_EQ(out.message, "RA5304: Device enumeration failed.\nDeviceSDK::Enumeration: ErrCode=" +
                                       std::to_string(row.results.back()));
        }
    }
    WrapperRig rig;
    rig.sdk.Script(CallId::ListTokens, std::vector<int>(13, 1));
    IDeviceList* list = nullptr;
    Take(rig.wrapper->GetDeviceList(&list));
    list->Release();
    // Three tries have two pauses between them and ten have nine. The exact match also shows that
    // no pause separates the third failure from the first try on the forced channel.
    Sleeps expected(2, 200ms);
    expected.insert(expected.end(), 9, 3000ms);
    EXPECT_EQ(rig.Sleeps(), expected);
}

TEST(SelectionTest, ANewDriveIsWaitedForReadAndGetsItsFingerprintSession)
{
    WrapperRig rig(false);
    Take(rig.wrapper->Initialize(nullptr));
    // Initialize makes its own readiness call without rights, so the log is emptied to leave only
    // what the selection does.
    rig.sdk.calls.clear();
    EXPECT_EQ(Take(rig.wrapper->SetActiveDevice('J')), (Outcome{0, ""}));
    EXPECT_EQ(rig.sdk.Ids(), (std::vector<CallId>{CallId::isReady_HIDmode, CallId::GetDeviceInfo,
                                                  CallId::FPD_InitializeU3lHandle}));
    EXPECT_EQ(rig.sdk.Of(CallId::GetDeviceInfo)[0].numbers, (std::vector<std::uint64_t>{299}));
    EXPECT_EQ(rig.sdk.Of(CallId::FPD_InitializeU3lHandle)[0].letter, 'J');
    EXPECT_EQ(rig.wrapper->GetActiveDriveLetter(), 'J');
}

TEST(SelectionTest, ADriveThatNeverGetsReadyFailsWithCode5AndIsNotTouched)
{
    WrapperRig rig(false);
    Take(rig.wrapper->Initialize(nullptr));
    rig.sdk.calls.clear();
    // The drive stops being ready only after Initialize, which waits for readiness as well and
    // would otherwise fail first.
    rig.sdk.ready = 0;
    const auto start = rig.clock.Now();
    EXPECT_EQ(Take(rig.wrapper->SetActiveDevice('J')),
              (Outcome{5, "RA5304: Timeout while waiting for the device."}));
    EXPECT_GT(rig.clock.Now() - start, 60s);
    EXPECT_TRUE(rig.sdk.Of(CallId::FPD_InitializeU3lHandle).empty());
    EXPECT_TRUE(rig.sdk.Of(CallId::GetDeviceInfo).empty());
    // The failed selection leaves no active drive, and the getter shows that as '_'.
    EXPECT_EQ(rig.wrapper->GetActiveDriveLetter(), '_');
}

TEST(SelectionTest, ReselectionMergesTheInformationFailureANewSelectionDropsIt)
{
    WrapperRig rig;
    // J becomes the active drive here, which makes the next selection of J a reselection.
    rig.Select();
    // 21 is not a final result, so the script needs it three times for the information read to
    // fail for good.
    rig.sdk.Script(CallId::GetDeviceInfo, {21, 21, 21});
    EXPECT_EQ(Take(rig.wrapper->SetActiveDevice('J')),
              (Outcome{1, "RA5304: Device reported an error.\nDeviceSDK::GetDeviceInfo: ErrCode=21"}));
    EXPECT_TRUE(rig.sdk.Of(CallId::FPD_InitializeU3lHandle).empty());
    rig.sdk.Script(CallId::GetDeviceInfo, {21, 21, 21});
    EXPECT_EQ(Take(rig.wrapper->SetActiveDevice('I')), (Outcome{0, ""}));
    // The session step's code replaces what came before.
    rig.sdk.Script(CallId::FPD_InitializeU3lHandle, {20});
    EXPECT_EQ(Take(rig.wrapper->SetActiveDevice('J')),
              (Outcome{3, "RA5304: Failed to initialize U31 handle.\nDeviceSDK: ErrCode=20"}));
}

TEST(IdentityTest, GettersReadTheSelectedDrivesInformation)
{
    WrapperRig rig;
    std::strcpy(rig.sdk.info.a_byVID, "5C2E");
    std::strcpy(rig.sdk.info.a_byPID, "5304");
    std::strcpy(rig.sdk.info.a_bySerialNumber, "VDX5304A00000001");
    std::strcpy(rig.sdk.info.a_byManufacturerString, "Orvanta");
    std::strcpy(rig.sdk.info.a_byProductString, "Vardex 5304 Fingerprint");
    std::strcpy(rig.sdk.info.a_byFirmwareVersion, "01.02.03");
    // Before a selection the text getters give an empty string, not a null pointer.
    EXPECT_STREQ(rig.wrapper->GetSerial(), "");
    rig.Select();
    EXPECT_EQ(rig.wrapper->GetControllerType(), 12);
    EXPECT_EQ(rig.wrapper->GetVendorId(), 0x5C2E);
    EXPECT_EQ(rig.wrapper->GetProductId(), 0x5304);
    EXPECT_STREQ(rig.wrapper->GetSerial(), "VDX5304A00000001");
    EXPECT_STREQ(rig.wrapper->GetVendorName(), "Orvanta");
    EXPECT_STREQ(rig.wrapper->GetProductName(), "Vardex 5304 Fingerprint");
    EXPECT_STREQ(rig.wrapper->GetFirmwareVersion(), "01.02.03");
    EXPECT_EQ(rig.wrapper->GetMinPasswordLength(), 1);
    EXPECT_EQ(rig.wrapper->GetMaxPasswordLength(), 16);  // what the drive holds
    // A text that does not parse, and one that fills its field without a zero.
    std::strcpy(rig.sdk.info.a_byVID, "zz");
    // Five bytes are copied without a terminator, so the parser must stop at the end of the field.
    // It reads 0x53041, of which the 16-bit product id keeps 0x3041.
    std::memcpy(rig.sdk.info.a_byPID, "53041", 5);
    // Selecting the active drive again reads its information anew, which is how the changed fields
    // reach the getters.
    Take(rig.wrapper->SetActiveDevice('J'));
    EXPECT_EQ(rig.wrapper->GetVendorId(), 0);
    EXPECT_EQ(rig.wrapper->GetProductId(), 0x3041);
}

TEST(MountPointTest, FirstAndSecondLetterOfTheActiveDrivesDevice)
{
    struct Row {
        std::vector<std::string> tokens;
        char active;
        bool security;
        // The length goes in as the buffer's size and comes back as the path's length without the
        // zero, so 8 becomes 2 for "E:". If the buffer is too small it comes back as the size
        // needed with the zero, 3, and when the partition is not found it stays as it was.
        unsigned length;
        Outcome out;
        std::string path;
        unsigned lengthAfter;
    };
    const std::string none;
    // Letters count by position among those present: {'E', 0, 'F'} has F as its second letter,
    // just as {'E', 'F', 0} does. Which of the two is active makes no difference. X belongs to no
    // listed device, so not even a first letter is found.
    const Row rows[] = {
        {{{'E', 'F', 0}}, 'F', false, 8, {0, ""}, "E:", 2},
        {{{'E', 'F', 0}}, 'F', true, 8, {0, ""}, "F:", 2},
        {{{'E', 0, 'F'}}, 'E', true, 8, {0, ""}, "F:", 2},
        {{{'E', 'F', 0}}, 'E', false, 2, {2, "RA5304:: Operation failed."}, none, 3},  // no room for the zero
        {{{'E', 0, 0}}, 'E', true, 8, {18, "RA5304: Security partition not found."}, none, 8},
        {{{0, 0, 'E'}, {'G', 'H', 0}}, 'X', false, 8, {19, "RA5304: CD partition not found."}, none, 8},
    };
    for (const Row& row : rows) {
        WrapperRig rig;
        rig.sdk.tokens = row.tokens;
        Take(rig.wrapper->SetActiveDevice(row.active));
        // The zeroed buffer reads as an empty string when the getter writes nothing, which is what
        // the failing rows expect.
        char buffer[8] = {};
        unsigned length = row.length;
        const Outcome out = Take(row.security ? rig.wrapper->GetSecurityMountPoint(buffer, &length)
                                              : rig.wrapper->GetPublicMountPoint(buffer, &length));
        EXPECT_EQ(out, row.out) << row.active << row.security;
        EXPECT_EQ(std::string(buffer), row.path);
        EXPECT_EQ(length, row.lengthAfter);
    }
}

TEST(LifecycleTest, DestroyingClosesContinuousAccessAndPausesBeforeTheWorkerStops)
{
    WrapperRig rig;
    rig.Select();
    unsigned char page[512] = {};
    // The hidden write leaves continuous access open, giving the destructor something to close.
    Take(rig.wrapper->WriteHidden(page, 1, 0));
    rig.sdk.calls.clear();
    // The scripted SDK and the clock belong to the rig and outlive the wrapper, so what its
    // destructor did can still be read from them.
    rig.wrapper.reset();
    EXPECT_EQ(rig.sdk.Ids(), (std::vector<CallId>{CallId::CloseContinuousAccess}));
    EXPECT_EQ(rig.sdk.Of(CallId::CloseContinuousAccess)[0].numbers, (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(rig.Sleeps().back(), 2000ms);
}

}  // namespace
