// The common password slots forwarded to the fingerprint calls, logout, reset and the
// slots this family does nothing for. Every password reaches the SDK as a 16-byte field: a
// new one longer than that is refused, one to log in with (or the old one) is cut to it.
#include <gtest/gtest.h>

#include <functional>

#include "tests/f5304/wrapper/WrapperRig.h"

namespace {

using f5304::CallId;
using f5304test::Field;
using f5304test::Outcome;
using f5304test::Take;
using f5304test::WrapperRig;
using Numbers = std::vector<std::uint64_t>;

// Seven calls go through one rig and are then checked by call id, in the order they were made.
// Only the bytes and numbers that reach the SDK count here; the outcomes are taken and dropped.
TEST(PasswordFieldTest, ShortPasswordsArePaddedWithZerosLongLoginsCutTo16)
{
    // 19 characters: the cut to 16 keeps "0123456789abcdef" and loses "XYZ".
    const std::string longer = "0123456789abcdefXYZ";
    WrapperRig rig;
    rig.Select();
    // Buffers hold only the given bytes: ASan sees any read past them.
    auto exact = [](const std::string& s) { return std::vector<char>(s.begin(), s.end()); };
    const std::vector<char> shortPw = exact("abc");
    const std::vector<char> longPw = exact(longer);
    Take(rig.wrapper->SetPassword(shortPw.data(), 3));
    Take(rig.wrapper->Login(longPw.data(), static_cast<unsigned>(longPw.size())));
    Take(rig.wrapper->Login(shortPw.data(), 3));
    Take(rig.wrapper->LoginFpPassword("pw"));
    // The 0 is not a length: the password still arrives as its first 16 characters. This slot
    // finds the end by the terminating zero, so it gets c_str() and not the unterminated vector.
    Take(rig.wrapper->LoginFpPasswordOpenSecureDisk(longer.c_str(), 0));
    // Only the old password is too long here, and it is cut like a login. A new one of that length
    // would be refused, as the next test shows.
    Take(rig.wrapper->ChangePassword(longPw.data(), static_cast<unsigned>(longPw.size()), shortPw.data(), 3));
    // No old password: the drive's factory password, 7 bytes, padded.
    Take(rig.wrapper->ChangePassword(nullptr, 0, shortPw.data(), 3));
    const auto sets = rig.sdk.Of(CallId::FPD_SetFpPassword);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].bytes, Field("abc"));
    EXPECT_EQ(sets[0].numbers, (Numbers{2}));  // the common slot sets kind 2
    // The common Login and LoginFpPasswordOpenSecureDisk end in the same SDK call, so the three
    // records are the long login, the short login and the long one of the second slot.
    const auto opens = rig.sdk.Of(CallId::FPD_LoginFpPassword_OpenSecureDisk);
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_EQ(opens[0].bytes, longer.substr(0, 16));
    EXPECT_EQ(opens[1].bytes, Field("abc"));
    EXPECT_EQ(opens[1].numbers, (Numbers{0}));  // open mode 0
    EXPECT_EQ(opens[2].bytes, longer.substr(0, 16));
    EXPECT_EQ(rig.sdk.Of(CallId::FPD_LoginFpPassword).at(0).bytes, Field("pw"));
    const auto changes = rig.sdk.Of(CallId::FPD_ChangeFpPassword);
    ASSERT_EQ(changes.size(), 2u);
    // The fake records both fields of a change in one string, the old password before the "|" and
    // the new one after it.
    EXPECT_EQ(changes[0].bytes, longer.substr(0, 16) + "|" + Field("abc"));
    EXPECT_EQ(changes[1].bytes, Field("factory") + "|" + Field("abc"));
}

// A password shorter than the minimum (1), or a new one longer than the drive's 16 bytes, is
// refused by the wrapper with nothing sent; a null one goes to the SDK as null (which refuses
// it with 20), never as a field of zeros.
TEST(PasswordRefusalTest, EmptyOrTooLongPasswordsAreRefusedAndNullOnesReachTheSdkAsNull)
{
    const Outcome tooShort{21, "RA5304: Input password too short.\nExpected minimum password length = 1"};
    const Outcome tooLong{22, "RA5304: Input password too long.\nExpected maximum password length = 16"};
    // Static, so the lambdas in the rows can use it without a capture.
    static const std::string k17(17, 'x');
    struct Row {
        const char* what;
        // Takes the wrapper as a parameter because each row runs on a rig of its own, made in the
        // loop below.
        std::function<IDWStatusPtr(f5304::DeviceWrapperOv5304&)> slot;
        CallId id;
        std::vector<int> results;  // the SDK's answers
        // 0 shows that the wrapper itself refused. 1 shows that the null went through and that the
        // SDK's 20 was taken as final, with no second try.
        std::size_t calls;
        std::string bytes;  // what the call got; empty: null
        Outcome out;
    };
    // The null rows of slots with a length pass a non-zero one, so the minimum-length check does
    // not stop them. For the old password this matters: nullptr with length 3 reaches the SDK as
    // null, while nullptr with length 0, in the test above, stands for the factory password.
    const Row rows[] = {
        {"set, empty", [](auto& w) { return w.SetPassword("", 0); }, CallId::FPD_SetFpPassword, {}, 0, "", tooShort},
        {"set, null", [](auto& w) { return w.SetPassword(nullptr, 7); }, CallId::FPD_SetFpPassword, {20}, 1, "",
         {2, "RA5304: Failed to set fp password.\nDeviceSDK: ErrCode=20"}},
        {"set fp, empty", [](auto& w) { return w.SetFpPassword("pw", 0, 2); }, CallId::FPD_SetFpPassword, {}, 0, "",
         tooShort},
        {"login, empty", [](auto& w) { return w.Login("", 0); }, CallId::FPD_LoginFpPassword_OpenSecureDisk, {}, 0,
         "", tooShort},
        {"login, null", [](auto& w) { return w.Login(nullptr, 5); }, CallId::FPD_LoginFpPassword_OpenSecureDisk, {20},
         1, "", {11, "RA5304: Failed to login and open secure disk.\nDeviceSDK: ErrCode=20"}},
        {"login fp, null", [](auto& w) { return w.LoginFpPassword(nullptr); }, CallId::FPD_LoginFpPassword, {20}, 1,
         "", {11, "RA5304: Failed to login.\nDeviceSDK: ErrCode=20"}},
        {"login and open, empty", [](auto& w) { return w.LoginFpPasswordOpenSecureDisk("", 0); },
         CallId::FPD_LoginFpPassword_OpenSecureDisk, {}, 0, "", tooShort},
        {"change, new empty", [](auto& w) { return w.ChangePassword("old", 3, "", 0); }, CallId::FPD_ChangeFpPassword,
         {}, 0, "", tooShort},
        {"set, 17 bytes", [](auto& w) { return w.SetPassword(k17.data(), 17); }, CallId::FPD_SetFpPassword, {}, 0, "",
         tooLong},
        {"set fp, 17 bytes", [](auto& w) { return w.SetFpPassword(k17.data(), 17, 2); }, CallId::FPD_SetFpPassword, {},
         0, "", tooLong},
        {"change, new of 17 bytes", [](auto& w) { return w.ChangePassword("old", 3, k17.data(), 17); },
         CallId::FPD_ChangeFpPassword, {}, 0, "", tooLong},
        {"change fp, new of 17 bytes", [](auto& w) { return w.ChangeFpPassword("old", 3, k17.data(), 17); },
         CallId::FPD_ChangeFpPassword, {}, 0, "", tooLong},
        {"change, old null", [](auto& w) { return w.ChangePassword(nullptr, 3, "new", 3); },
         CallId::FPD_ChangeFpPassword, {20}, 1, "|" + Field("new"),
         {9, "RA5304: Failed to change fp password.\nDeviceSDK: ErrCode=20"}},
        {"change, new null", [](auto& w) { return w.ChangePassword("old", 3, nullptr, 3); },
         CallId::FPD_ChangeFpPassword, {20}, 1, Field("old") + "|",
         {9, "RA5304: Failed to change fp password.\nDeviceSDK: ErrCode=20"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh rig per row keeps one row's scripted answers and recorded calls out of the next.
        WrapperRig rig;
        rig.Select();
        rig.sdk.Script(row.id, row.results);
        EXPECT_EQ(Take(row.slot(*rig.wrapper)), row.out);
        const auto calls = rig.sdk.Of(row.id);
        ASSERT_EQ(calls.size(), row.calls);
        // Refused rows have no call to look at; their check ends with the count above.
        if (!calls.empty()) {
            EXPECT_EQ(calls[0].bytes, row.bytes);
        }
    }
}

// The number of calls is the point, since each wrong password sent may cost one of the drive's
// attempts. 245, 56 and 57 end the login after one call. 1038 is tried again: with 1038, 1038, 0
// the third call succeeds and the outcome is clean, with no trace of the two failures.
TEST(LoginTest, AWrongPasswordIsTriedOnceOnly)
{
    struct Row {
        std::vector<int> results;
        std::size_t calls;
        Outcome out;
    };
    const Row rows[] = {
        {{0}, 1, {0, ""}},
        // The controller's 245 is a wrong password: final, so no attempt is burnt, and kept.
        {{245}, 1, {11, "RA5304: Failed to login and open secure disk.\nDeviceSDK: ErrCode=245"}},
        {{56}, 1, {11, "RA5304: Failed to login and open secure disk.\nDeviceSDK: ErrCode=56"}},
        {{57}, 1, {11, "RA5304: Failed to login and open secure disk.\nDeviceSDK: ErrCode=57"}},
        {{1038, 1038, 0}, 3, {0, ""}},
    };
    for (const Row& row : rows) {
        WrapperRig rig;
        rig.Select();
        rig.sdk.Script(CallId::FPD_LoginFpPassword_OpenSecureDisk, row.results);
        EXPECT_EQ(Take(rig.wrapper->Login("secret", 6)), row.out);
        EXPECT_EQ(rig.sdk.Of(CallId::FPD_LoginFpPassword_OpenSecureDisk).size(), row.calls);
    }
}

TEST(LogoutTest, SentOnlyWhenTheSecureAreaIsOpenOrItsStateUnknown)
{
    struct Row {
        DWORD stateWord;  // 1: the secure area is open
        // Answers to the state query that comes before the logout. Left empty, the query succeeds
        // and the state word decides.
        std::vector<int> infoResults;
        std::vector<int> logoutResults;
        std::size_t logouts;
        Outcome out;
    };
    // In the third row the query fails three times with 21. The state word says closed but was
    // never read, so the logout is sent all the same; it succeeds, and the outcome is code 0 with
    // the query's error still in the text. In the last two rows 57 is final after one call, while
    // 51 is tried three times.
    const Row rows[] = {
        {0, {}, {}, 0, {0, ""}},
        {1, {}, {55}, 1, {0, ""}},  // already logged out counts as done
        {0, {21, 21, 21}, {}, 1, {0, "RA5304: Device reported an error.\nDeviceSDK::GetStatus: ErrCode=21"}},
        {1, {}, {57}, 1, {23, "RA5304: Exceeded number of attempts.\nDeviceSDK:Logout: ErrCode=57"}},
        {1, {}, {51, 51, 51}, 3, {12, "RA5304: Logout failed.\nDeviceSDK:Logout: ErrCode=51"}},
    };
    for (const Row& row : rows) {
        WrapperRig rig;
        rig.Select();
        // Set before Logout runs, because the wrapper reads the state through GetDeviceInfo at
        // that moment.
        rig.sdk.info.iIsSecureLogin = row.stateWord;
        rig.sdk.Script(CallId::GetDeviceInfo, row.infoResults);
        rig.sdk.Script(CallId::FPD_Logout, row.logoutResults);
        EXPECT_EQ(Take(rig.wrapper->Logout(true)), row.out);
        const auto logouts = rig.sdk.Of(CallId::FPD_Logout);
        EXPECT_EQ(logouts.size(), row.logouts);
        // The first row sends no logout, so there is nothing to index. Elsewhere the true passed
        // to Logout must arrive as 1.
        if (!logouts.empty()) {
            EXPECT_EQ(logouts[0].numbers, (Numbers{1}));
        }
    }
}

TEST(ResetTest, ReformatsAsExFatWithTheLabelAndMapsPasswordResults)
{
    struct Row {
        std::vector<int> results;
        Outcome out;
    };
    // 53 counts as done, with the same empty text as 0. 50 and 1033 are scripted three times so
    // that repeated tries meet the same failure; 1033 alone adds a second line, because the caller
    // can't tell which password the drive now has.
    const Row rows[] = {
        {{0}, {0, ""}},
        {{53}, {0, ""}},
        {{50, 50, 50}, {24, "RA5304: Device is in use by another application.\nDeviceSDK:Reset: ErrCode=50"}},
        // A reset command without an answer may have been carried out.
        {{1033, 1033, 1033},
         {14, "RA5304: Failed to reset device.\nDeviceSDK:Reset: ErrCode=1033\n"
              "RA5304: ResetToFactoryDefault: the factory password may be in force"}},
    };
    for (const Row& row : rows) {
        WrapperRig rig;
        rig.Select();
        rig.sdk.Script(CallId::FPD_ResetFpDevice, row.results);
        EXPECT_EQ(Take(rig.wrapper->ResetToFactoryDefault()), row.out);
        // The first reset is checked in every row, failed ones included, so the arguments must be
        // right whatever the SDK answers. at(0) throws if no reset was sent, which fails the test.
        const auto resets = rig.sdk.Of(CallId::FPD_ResetFpDevice);
        EXPECT_EQ(resets.at(0).numbers, (Numbers{1, 1, 1, 0}));  // reformat, {1, exFAT, 0}
        EXPECT_EQ(resets.at(0).bytes, "RozazuRAZ");
    }
}

// Three kinds of fixed answer: a status with code 26, no status at all, and plain success. The
// check of the call list at the end covers them all.
TEST(FixedSlotsTest, NotImplementedNullAndFixedAnswers)
{
    WrapperRig rig;
    rig.Select();
    const Outcome notImplemented{26, "RA5304: Function not implemented."};
    EXPECT_EQ(Take(rig.wrapper->SetMasterPassword("a", 1)), notImplemented);
    EXPECT_EQ(Take(rig.wrapper->ChangeMasterPassword("a", 1, "b", 1)), notImplemented);
    EXPECT_EQ(Take(rig.wrapper->MPLogin("a", 1)), notImplemented);
    EXPECT_EQ(Take(rig.wrapper->MPChangeUP("a", 1, "b", 1)), notImplemented);
    EXPECT_EQ(Take(rig.wrapper->CleanAndSetMasterPassword("a", 1)), notImplemented);
    // What Take gives for a slot that returns a null status, as distinct from one that returns a
    // status with an error code.
    const Outcome null{-1, "(null)"};
    unsigned size = 9;
    EXPECT_EQ(Take(rig.wrapper->DisableSecurePartitionPassword("a", 1)), null);
    EXPECT_EQ(Take(rig.wrapper->GetSecurePartitionSize(&size)), null);
    EXPECT_EQ(Take(rig.wrapper->ResizeSecurePartition(5)), null);
    EXPECT_EQ(Take(rig.wrapper->Reserved37(0)), null);
    EXPECT_EQ(rig.wrapper->Reserved27(), 0);
    // Starts at 7 so that the 0 found below must have been written by GetWriteProtect. It is 0
    // even after SetWriteProtect(1) succeeded: the setting is accepted but not kept.
    unsigned value = 7;
    EXPECT_EQ(Take(rig.wrapper->SetWriteProtect(1)), (Outcome{0, ""}));
    EXPECT_EQ(Take(rig.wrapper->GetWriteProtect(&value)), (Outcome{0, ""}));
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(rig.sdk.calls.empty());
}

}  // namespace
