// Start, enumeration, readiness, selection and the slots that only read what was stored:
// the repetition rule with its pauses, the rewrites, the mount points and the fixed slots.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/f5104/WrapperRig.h"

namespace {

using namespace std::chrono_literals;
using f5104test::Outcome;
using f5104test::Take;
using f5104test::WrapperRig;
using f5104::Op;
using Sleeps = std::vector<std::chrono::milliseconds>;

// Results 1, -1 and 2 lead to another try, up to three calls in all, while 0, 20 and 76 end the
// loop at once. A pause follows each result that is not final, the last one included: 1, 1, 1
// gives three pauses, but -1, 2, 0 gives two because the third result is final.
TEST(RepetitionTest, NonFinalResultsAreTriedThreeTimesWithAPauseAfterEach)
{
    struct Row {
        std::vector<int> results;
        int calls;
        Sleeps sleeps;
        int code;
    };
    const Row rows[] = {
        {{1, 1, 1}, 3, Sleeps(3, 200ms), 3},  // not final: three calls, three pauses
        {{-1, 2, 0}, 3, Sleeps(2, 200ms), 0},
        {{20}, 1, {}, 3},  // final at once
        {{76}, 1, {}, 0},  // already initialised: rewritten to 0
        {{1, 76}, 2, Sleeps(1, 200ms), 0},
    };
    for (const Row& row : rows) {
        WrapperRig rig;
        // The scripted results are handed out one for each InitAPI call, so the length of the list
        // also states how many calls the row expects.
        rig.sdk.Script(Op::InitAPI, row.results);
        const Outcome out = Take(rig.wrapper->Initialize(nullptr));
        EXPECT_EQ(out.code, row.code) << out;
        EXPECT_EQ(rig.sdk.Of(Op::InitAPI).size(), static_cast<std::size_t>(row.calls));
        const Sleeps sleeps = rig.Sleeps();
        // Only the leading pauses are compared, because a successful Initialize goes on to list
        // the drives. For 20 and 76 the single call is what shows that nothing was repeated.
        EXPECT_EQ(Sleeps(sleeps.begin(), sleeps.begin() + static_cast<std::ptrdiff_t>(row.sleeps.size())),
                  row.sleeps);
        // The second line of the message carries the result of the last try: ErrCode=1 after three
        // tries, ErrCode=20 after one.
        if (row.code == 3) {
            EXPECT_EQ(out.message, "VE5104: Failed to initialize DeviceSDK.\nDeviceSDK: ErrCode=" +
                                       std::to_string(row.results.back()));
        }
    }
}

TEST(InitializeTest, ListsTheDrivesOnceAndASecondCallDoesNothing)
{
    WrapperRig rig;
    EXPECT_EQ(Take(rig.wrapper->Initialize(nullptr)), (Outcome{0, ""}));
    // InitAPI has to come before any listing, and one Initialize leaves two ListTokens entries in
    // the log.
    EXPECT_EQ(rig.sdk.Ops(), (std::vector<Op>{Op::InitAPI, Op::ListTokens, Op::ListTokens}));
    const auto list = rig.sdk.Of(Op::ListTokens).at(0);
    // 32 entries, four vendor and product pairs.
    EXPECT_EQ(list.numbers, (std::vector<std::uint64_t>{32, 4, 0x5C2E5104, 0x5C2E5204, 0x5C2EE104, 0x5C2EE204}));
    // Emptying the log here makes the last check speak of the second Initialize alone.
    rig.sdk.calls.clear();
    EXPECT_EQ(Take(rig.wrapper->Initialize(nullptr)), (Outcome{0, ""}));
    EXPECT_TRUE(rig.sdk.calls.empty());
}

TEST(InitializeTest, WithoutTheBuiltInValuesNothingIsSent)
{
    // The first argument grants administrator rights, the second supplies the built-in values;
    // here only the values are withheld. The settings error becomes the second line of the
    // message.
    WrapperRig rig(true, false);
    EXPECT_EQ(Take(rig.wrapper->Initialize(nullptr)),
              (Outcome{3, "VE5104: Failed to initialize DeviceSDK.\nVE5104: [f5104] hidden_area_password is not set"}));
    EXPECT_TRUE(rig.sdk.calls.empty());
    // Operations that use them refuse the same way.
    rig.Select();
    // The temporary vector lives until the end of the full expression, so its pointer stays valid
    // throughout the call.
    EXPECT_EQ(Take(rig.wrapper->WriteHidden(std::vector<unsigned char>(512).data(), 1, 0)).code, 3);
    EXPECT_EQ(Take(rig.wrapper->ResetToFactoryDefault()).code, 3);
    EXPECT_TRUE(rig.sdk.calls.empty());
}

TEST(InitializeTest, NoDriveWithinTenSecondsAnswersThree)
{
    WrapperRig rig;
    rig.sdk.tokens.clear();
    // No second line with an ErrCode appears, since the listings themselves succeeded and merely
    // found nothing.
    EXPECT_EQ(Take(rig.wrapper->Initialize(nullptr)), (Outcome{3, "VE5104: Failed to initialize DeviceSDK."}));
    // Pauses of a second between listings until more than ten seconds have passed.
    const Sleeps sleeps = rig.Sleeps();
    // After ten pauses exactly ten seconds have passed, which is not yet more than ten, so an
    // eleventh pause follows before giving up.
    EXPECT_EQ(sleeps, Sleeps(11, 1000ms));
}

TEST(InitializeTest, AFailingListingIsRetriedTenTimes)
{
    WrapperRig rig;
    // Thirteen failures cover the whole run: three tries under the usual repetition rule, then ten
    // more calls.
    rig.sdk.Script(Op::ListTokens, std::vector<int>(13, 1));
    IDeviceList* out = nullptr;
    const Outcome o = Take(rig.wrapper->GetDeviceList(&out));
    EXPECT_EQ(o, (Outcome{7, "VE5104: Device enumeration failed.\nDeviceSDK::Enumeration: ErrCode=1"}));
    // A failed enumeration still hands out a list, an empty one, and the caller has to release it
    // as after a success.
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetCount(), 0u);
    out->Release();
    EXPECT_EQ(rig.sdk.Of(Op::ListTokens).size(), 13u);
    // The three short pauses belong to the first three tries; each of the ten later calls is
    // followed by three seconds.
    Sleeps expected(3, 200ms);
    expected.insert(expected.end(), 10, 3000ms);
    EXPECT_EQ(rig.Sleeps(), expected);
}

TEST(SelectionTest, DeviceListLettersAreCdromPublicSecureAndNullPointersAreRefused)
{
    WrapperRig rig;
    // Each token gives its CD-ROM, public and secure letters in that order, with 0 for a partition
    // it does not have. Absent letters are left out of the item, so the first token counts two
    // letters, not three.
    rig.sdk.tokens = {{'I', 0, 'J'}, {'K', 'L', 'M'}, {0, 'N', 0}};
    IDeviceList* list = nullptr;
    EXPECT_EQ(Take(rig.wrapper->GetDeviceList(&list)).code, 0);
    ASSERT_EQ(list->GetCount(), 3u);
    // The lambda reads the list through a reference, so it may only be called before the Release
    // below.
    auto letters = [&](unsigned i) {
        std::string s;
        for (unsigned k = 0; k < list->GetItem(i)->GetLetterCount(); ++k) s += list->GetItem(i)->GetLetter(k);
        return s;
    };
    EXPECT_EQ(letters(0), "IJ");
    EXPECT_EQ(letters(1), "KLM");
    EXPECT_EQ(letters(2), "N");
    list->Release();
    EXPECT_EQ(Take(rig.wrapper->GetDeviceList(nullptr)).code, 2);
}

// The readiness query reaches no SDK function and answers 0: without administrator rights
// a new letter waits the whole minute and is refused.
TEST(SelectionTest, ANewLetterWaitsForReadinessOnlyWithoutAdministratorRights)
{
    WrapperRig admin;
    EXPECT_EQ(Take(admin.wrapper->SetActiveDevice('J')).code, 0);
    EXPECT_EQ(admin.wrapper->GetActiveDriveLetter(), 'J');

    // A refused selection must leave the active letter at '_'. The minute is counted like the ten
    // seconds of Initialize: 60 pauses reach it exactly, and the 61st passes it.
    WrapperRig user(false);
    EXPECT_EQ(Take(user.wrapper->SetActiveDevice('J')), (Outcome{5, "VE5104: Timeout while waiting for the device."}));
    EXPECT_EQ(user.wrapper->GetActiveDriveLetter(), '_');
    EXPECT_EQ(user.Sleeps(), Sleeps(61, 1000ms));
}

TEST(SelectionTest, IdentitySlotsShowTheLastDeviceInformation)
{
    WrapperRig rig;
    // The two ids arrive as hexadecimal text and are parsed in base 16: "5c2e" comes back as the
    // number 0x5C2E.
    std::strcpy(rig.sdk.info.a_byVID, "5c2e");
    std::strcpy(rig.sdk.info.a_byPID, "5104");
    std::strcpy(rig.sdk.info.a_bySerialNumber, "VDX5104A00000001");
    std::strcpy(rig.sdk.info.a_byManufacturerString, "Orvanta");
    std::strcpy(rig.sdk.info.a_byProductString, "Vardex 5104");
    std::strcpy(rig.sdk.info.a_byFirmwareVersion, "1.02");
    EXPECT_EQ(Take(rig.wrapper->SetActiveDevice('J')).code, 0);
    EXPECT_EQ(rig.sdk.Of(Op::GetDeviceInfo).at(0).numbers, (std::vector<std::uint64_t>{299}));
    EXPECT_EQ(rig.wrapper->GetVendorId(), 0x5C2E);
    EXPECT_EQ(rig.wrapper->GetProductId(), 0x5104);
    EXPECT_STREQ(rig.wrapper->GetSerial(), "VDX5104A00000001");
    EXPECT_STREQ(rig.wrapper->GetVendorName(), "Orvanta");
    EXPECT_STREQ(rig.wrapper->GetProductName(), "Vardex 5104");
    EXPECT_STREQ(rig.wrapper->GetFirmwareVersion(), "1.02");

    // A new letter selects even when the information cannot be read; then all is empty.
    rig.sdk.Script(Op::GetDeviceInfo, {1, 1, 1});
    EXPECT_EQ(Take(rig.wrapper->SetActiveDevice('K')).code, 0);
    EXPECT_EQ(rig.wrapper->GetActiveDriveLetter(), 'K');
    // The values read for J must be gone, or K would be shown with the identity of another drive.
    EXPECT_EQ(rig.wrapper->GetVendorId(), 0);
    EXPECT_STREQ(rig.wrapper->GetSerial(), "");
    // The same letter again reports the failure.
    rig.sdk.Script(Op::GetDeviceInfo, {20});
    // K is already active, so the failed query decides the outcome. One scripted 20 is enough
    // because it is final.
    EXPECT_EQ(Take(rig.wrapper->SetActiveDevice('K')),
              (Outcome{1, "VE5104: Device reported an error.\nDeviceSDK::GetDeviceInfo: ErrCode=20"}));
}

TEST(SelectionTest, MountPoints)
{
    // The length is passed in as the room in the buffer and comes back changed: 2 for "I:" without
    // its terminator, 3 as the room needed when 2 was too little, and 0 when there is no such
    // partition.
    struct Row {
        char active;
        bool security;
        unsigned length;
        Outcome out;
        std::string text;
        unsigned lengthAfter;
    };
    // The public slot falls back to the CD-ROM letter: J belongs to the token without a public
    // partition and yields "I:", while N is itself public. Q is on no token, so even the fallback
    // finds nothing.
    const Row rows[] = {
        {'J', false, 8, {0, ""}, "I:", 2},
        {'I', true, 8, {0, ""}, "J:", 2},
        {'J', false, 2, {2, "VE5104:: Operation failed."}, "", 3},
        {'N', true, 8, {18, "VE5104: Security partition not found."}, "", 0},
        {'N', false, 8, {0, ""}, "N:", 2},
        {'Q', false, 8, {19, "VE5104: CD partition not found."}, "", 0},
    };
    for (const Row& row : rows) {
        WrapperRig rig;
        rig.sdk.tokens = {{'I', 0, 'J'}, {0, 'N', 0}};
        Take(rig.wrapper->SetActiveDevice(row.active));
        // Zero filling keeps the buffer a valid empty string for the comparison when the call
        // writes nothing.
        char buffer[8] = {};
        unsigned length = row.length;
        const Outcome out = Take(row.security ? rig.wrapper->GetSecurityMountPoint(buffer, &length)
                                              : rig.wrapper->GetPublicMountPoint(buffer, &length));
        EXPECT_EQ(out, row.out) << row.active << row.security;
        EXPECT_EQ(std::string(buffer), row.text);
        EXPECT_EQ(length, row.lengthAfter);
        unsigned room = 8;
        EXPECT_EQ(Take(rig.wrapper->GetPublicMountPoint(nullptr, &room)).code, 2);
        EXPECT_EQ(Take(rig.wrapper->GetSecurityMountPoint(buffer, nullptr)).code, 2);
    }
}

TEST(SelectionTest, FixedSlots)
{
    WrapperRig rig;
    EXPECT_EQ(rig.wrapper->GetControllerType(), 6);
    EXPECT_EQ(rig.wrapper->GetMinPasswordLength(), 1);
    EXPECT_EQ(rig.wrapper->GetMaxPasswordLength(), 16);
    EXPECT_EQ(rig.wrapper->Reserved27(), 0);
    EXPECT_FALSE(rig.wrapper->Reserved37(0));
    const Outcome notImplemented{26, "VE5104: Function not implemented."};
    EXPECT_EQ(Take(rig.wrapper->SetMasterPassword("x", 1)), notImplemented);
    EXPECT_EQ(Take(rig.wrapper->ChangeMasterPassword("x", 1, "y", 1)), notImplemented);
    EXPECT_EQ(Take(rig.wrapper->MPLogin("x", 1)), notImplemented);
    EXPECT_EQ(Take(rig.wrapper->MPChangeUP("x", 1, "y", 1)), notImplemented);
    EXPECT_EQ(Take(rig.wrapper->CleanAndSetMasterPassword("x", 1)), notImplemented);
    // Write protection is not offered: both slots say so rather than report success.
    EXPECT_EQ(Take(rig.wrapper->SetWriteProtect(1)), notImplemented);
    // Starting from 7 makes it visible that the slot stores 0 even though it answers with an
    // error.
    unsigned value = 7;
    EXPECT_EQ(Take(rig.wrapper->GetWriteProtect(&value)), notImplemented);
    EXPECT_EQ(value, 0u);
    // The null pointer is checked first, so the answer is 2 and not 26.
    EXPECT_EQ(Take(rig.wrapper->GetWriteProtect(nullptr)).code, 2);
    EXPECT_TRUE(rig.sdk.calls.empty());
}

TEST(CloseTest, DestructionClosesContinuousAccessAndTheSdk)
{
    // The wrapper is destroyed alone through reset, while the rig lives on so that its log and
    // pauses can still be read.
    auto rig = std::make_unique<WrapperRig>();
    Take(rig->wrapper->Initialize(nullptr));
    rig->Select();
    std::vector<unsigned char> page(512);
    // This write leaves continuous access open, which gives the destructor something to close
    // before CloseAPI.
    Take(rig->wrapper->WriteHidden(page.data(), 1, 0));
    rig->sdk.calls.clear();
    rig->sdk.Script(Op::CloseAPI, {77});
    rig->wrapper.reset();
    EXPECT_EQ(rig->sdk.Ops(), (std::vector<Op>{Op::CloseContinuousAccess, Op::CloseAPI}));
    // The pauses were not cleared with the calls, so only the last one is checked: two seconds,
    // even though CloseAPI answered 77.
    EXPECT_EQ(rig->Sleeps().back(), 2000ms);
}

}  // namespace
