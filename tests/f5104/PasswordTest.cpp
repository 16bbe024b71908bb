// The secure partition's password slots: the length check, the built-in default for an
// empty password, the SDK's 16-byte cut, the lock-state shortcut and every result mapping.
#include <gtest/gtest.h>

#include <functional>

#include "tests/f5104/WrapperRig.h"

namespace {

using f5104::Op;
using f5104test::Outcome;
using f5104test::Take;
using f5104test::WrapperRig;
using Ops = std::vector<Op>;

const std::string k17 = "abcdefghijklmnopq";

TEST(PasswordTest, LengthCheckOfNewPasswords)
{
    struct Row {
        // Takes the wrapper as an argument because the rig it belongs to is created in the loop,
        // one for each row.
        std::function<IDWStatusPtr(f5104::DeviceWrapperOv5104&)> call;
        Outcome out;
    };
    // The limits are 1 and 16, tested from outside with 0 and 17. An empty password has a row for
    // the change but none for the set, where it selects the built-in default instead, as the next
    // test shows.
    const Row rows[] = {
        {[](auto& w) { return w.ChangePassword("old", 3, "", 0); },
         {21, "VE5104: Input password too short.\nExpected minimum password length = 1"}},
        {[](auto& w) { return w.SetPassword(k17.c_str(), 17); },
         {22, "VE5104: Input password too long.\nExpected maximum password length = 16"}},
        {[](auto& w) { return w.ChangePassword("old", 3, k17.c_str(), 17); },
         {22, "VE5104: Input password too long.\nExpected maximum password length = 16"}},
    };
    for (const Row& row : rows) {
        WrapperRig rig;
        rig.Select();
        EXPECT_EQ(Take(row.call(*rig.wrapper)), row.out);
        // The length is checked before the SDK is reached, so neither command may appear in the
        // record, whichever slot the row called.
        EXPECT_TRUE(rig.sdk.Of(Op::SetPassword).empty());
        EXPECT_TRUE(rig.sdk.Of(Op::ChangePassword).empty());
    }
}

TEST(PasswordTest, EmptyPasswordsMeanTheDefaultAndOldOnesAreCutTo16Bytes)
{
    WrapperRig rig;
    rig.Select();
    // The login below has to reach the SDK for its bytes to be recorded; with the flag at 1 it
    // would end after the state query.
    rig.sdk.statusFlag[1] = 0;  // locked
    EXPECT_EQ(Take(rig.wrapper->SetPassword("", 0)).code, 0);
    EXPECT_EQ(Take(rig.wrapper->ChangePassword("", 0, "newpw", 5)).code, 0);
    // The same 17 characters that are refused as a new password are accepted as an old one and
    // shortened.
    EXPECT_EQ(Take(rig.wrapper->ChangePassword(k17.c_str(), 17, "newpw", 5)).code, 0);
    EXPECT_EQ(Take(rig.wrapper->Login(k17.c_str(), 17)).code, 0);
    EXPECT_EQ(Take(rig.wrapper->ResetToFactoryDefault()).code, 0);

    const auto set = rig.sdk.Of(Op::SetPassword).at(0);
    // The record joins the password and the volume label with a bar; the second number below is
    // the password's length, 7 for the default.
    EXPECT_EQ(set.bytes, "usrpass|RozazuRAZ");
    EXPECT_EQ(set.numbers, (std::vector<std::uint64_t>{1, 7, 1, 1, 1}));
    const auto changes = rig.sdk.Of(Op::ChangePassword);
    EXPECT_EQ(changes.at(0).bytes, "usrpass|newpw");
    // Of the 17 characters the first 16 arrive, so the final "q" is gone. The login shows the same
    // cut, with 16 as its length.
    EXPECT_EQ(changes.at(1).bytes, k17.substr(0, 16) + "|newpw");
    const auto login = rig.sdk.Of(Op::Login).at(0);
    EXPECT_EQ(login.bytes, k17.substr(0, 16));
    EXPECT_EQ(login.numbers, (std::vector<std::uint64_t>{1, 16, 1}));
    EXPECT_EQ(rig.sdk.Of(Op::ResetPassword).at(0).bytes, "usrpass|RozazuRAZ");
    // Passwords must stay out of the log. The six-letter search text is a prefix of k17 and so
    // finds it both cut and uncut; the other covers the built-in default.
    for (const std::string& line : rig.log.Take()) {
        EXPECT_EQ(line.find("usrpass"), std::string::npos) << line;
        EXPECT_EQ(line.find("abcdef"), std::string::npos) << line;
    }
}

TEST(PasswordTest, LoginAndLogoutAskTheLockStateFirst)
{
    struct Row {
        bool login;
        std::vector<int> status;  // DOV_GetStatus results
        BYTE flag;                // 0: locked
        Ops ops;
        Outcome out;
    };
    // A login stops after the query when the flag is 1, a logout when it is 0; otherwise the
    // matching command follows. The last row has flag 1, which would have made the login needless,
    // but its query fails with 20, so the flag doesn't count and the login is sent. It succeeds,
    // hence code 0 with the query's lines kept.
    const Row rows[] = {
        {true, {}, 1, {Op::GetStatus}, {0, ""}},  // already unlocked
        {true, {}, 0, {Op::GetStatus, Op::Login}, {0, ""}},
        {false, {}, 0, {Op::GetStatus}, {0, ""}},  // already locked
        {false, {}, 1, {Op::GetStatus, Op::Logout}, {0, ""}},
        // A failed query keeps its lines; the SDK call decides.
        {true, {20}, 1, {Op::GetStatus, Op::Login}, {0, "VE5104: Device reported an error.\nDeviceSDK::GetStatus: ErrCode=20"}},
    };
    for (const Row& row : rows) {
        WrapperRig rig;
        rig.Select();
        rig.sdk.statusFlag[1] = row.flag;
        rig.sdk.Script(Op::GetStatus, row.status);
        EXPECT_EQ(Take(row.login ? rig.wrapper->Login("pw", 2) : rig.wrapper->Logout(true)), row.out);
        // Compares the whole sequence, so an additional call or a changed order fails, not just a
        // missing one.
        EXPECT_EQ(rig.sdk.Ops(), row.ops);
    }
}

TEST(PasswordTest, ResultMappings)
{
    using Slot = std::function<IDWStatusPtr(f5104::DeviceWrapperOv5104&)>;
    struct Row {
        const char* name;
        Op op;
        Slot call;
        // The name the message gives the SDK call, followed by its ErrCode.
        const char* tag;
        // Code and line for a result without a shared meaning, here 80: the slot's own failure.
        int otherCode;
        const char* otherLine;
        const char* mayHold;  // below the lines of a result that may hide a change the drive made
    };
    const Row rows[] = {
        {"set", Op::SetPassword, [](auto& w) { return w.SetPassword("pw", 2); }, "DeviceSDK:SetPassword", 1,
         "VE5104: Device reported an error.", "VE5104: SetPassword: the new password may be in force"},
        {"change", Op::ChangePassword, [](auto& w) { return w.ChangePassword("a", 1, "b", 1); },
         "DeviceSDK:ChangePassword", 9, "VE5104: Failed to change user password.",
         "VE5104: ChangePassword: the new password may be in force"},
        {"login", Op::Login, [](auto& w) { return w.Login("pw", 2); }, "DeviceSDK:Login", 11, "VE5104: Login failed.",
         nullptr},
        {"logout", Op::Logout, [](auto& w) { return w.Logout(false); }, "DeviceSDK:Logout", 12,
         "VE5104: Logout failed.", nullptr},
        {"disable", Op::DisablePassword, [](auto& w) { return w.DisableSecurePartitionPassword("pw", 2); },
         "DeviceSDK:DisableSecurePartitionPassword", 32, "VE5104: Disable secure partition password failed.", nullptr},
        {"resize", Op::ResizePartition, [](auto& w) { return w.ResizeSecurePartition(100); },
         "DeviceSDK:ResizeSecurePartition", 33, "VE5104: Resize secure partition failed.", nullptr},
        {"reset", Op::ResetPassword, [](auto& w) { return w.ResetToFactoryDefault(); }, "DeviceSDK:Reset", 14,
         "VE5104: Failed to reset device.", "VE5104: ResetToFactoryDefault: the default user password may be in force"},
    };
    // Code 0 marks the row that takes code and line from the slot instead. A login answered with
    // 57 gives 23 and the line about attempts; one answered with 80 gives its own 11 and "Login
    // failed."
    const std::pair<int, std::pair<int, std::string>> results[] = {
        {50, {24, "VE5104: Device is in use by another application."}},
        {56, {20, "VE5104: Wrong Password"}},
        {57, {23, "VE5104: Exceeded number of attempts."}},
        {80, {0, ""}},  // the slot's own line
    };
    for (const Row& row : rows) {
        for (const auto& [result, mapped] : results) {
            WrapperRig rig;
            rig.Select();
            // Without a password set, the disable would succeed without calling the SDK, and a
            // resize is checked against the area sizes first. Both are prepared for every slot,
            // though the others don't depend on them.
            rig.sdk.info.iIsSecurePasswordSet = 1;
            rig.sdk.info.dwSecureAreaSize = 1000;
            // The login needs a locked partition and the logout an open one; with the flag the
            // other way round they would return success before the scripted result is used.
            rig.sdk.statusFlag[1] = row.op == Op::Login ? 0 : 1;
            // Scripted three times so that a slot that tries again meets the same answer, and the
            // outcome doesn't depend on how often it tried.
            rig.sdk.Script(row.op, {result, result, result});
            const Outcome out = Take(row.call(*rig.wrapper));
            const int code = mapped.first != 0 ? mapped.first : row.otherCode;
            const std::string line = mapped.first != 0 ? mapped.second : row.otherLine;
            // 50, 56 and 57 are refusals: the drive changed nothing. A reset gives them after its
            // password command too (the volume held, the login after it).
            const bool mayHaveChanged = row.mayHold != nullptr && (result == 80 || row.op == Op::ResetPassword);
            // Goes below the ErrCode line. A change answered with 80 thus yields three lines: its
            // failure, the tag with ErrCode=80, and the warning; answered with 56 it yields two.
            const std::string below = mayHaveChanged ? std::string("\n") + row.mayHold : "";
            EXPECT_EQ(out, (Outcome{code, line + "\n" + row.tag + ": ErrCode=" + std::to_string(result) + below}))
                << row.name << " " << result;
        }
    }
}

// A try whose failure may hide a change (its answer lost, the drive done) is said even when
// a later try is refused: a change done once makes its repetition fail on the old password.
TEST(PasswordTest, AChangeThatMayHaveTakenIsSaidWhateverTheLastTryAnswered)
{
    struct Row {
        std::vector<int> results;
        Outcome out;
    };
    const std::string mayHold = "\nVE5104: ChangePassword: the new password may be in force";
    // Code, line and ErrCode come from the last try, the warning from any try before it. With 59
    // then 56 the second answer ends the tries: code 20 for the wrong password, plus the warning
    // owed to the 59. With 59, 21, 21 the third try decides the code, 9, and the warning stays. 56
    // alone and 53 three times are refusals throughout, so nothing is added.
    const Row rows[] = {
        {{59, 56}, {20, "VE5104: Wrong Password\nDeviceSDK:ChangePassword: ErrCode=56" + mayHold}},
        {{59, 21, 21}, {9, "VE5104: Failed to change user password.\nDeviceSDK:ChangePassword: ErrCode=21" + mayHold}},
        {{56}, {20, "VE5104: Wrong Password\nDeviceSDK:ChangePassword: ErrCode=56"}},
        {{53, 53, 53}, {9, "VE5104: Failed to change user password.\nDeviceSDK:ChangePassword: ErrCode=53"}},
    };
    for (const Row& row : rows) {
        WrapperRig rig;
        rig.Select();
        rig.sdk.Script(Op::ChangePassword, row.results);
        EXPECT_EQ(Take(rig.wrapper->ChangePassword("old", 3, "new", 3)), row.out) << row.results.size();
    }
}

// The line of what the drive may hold comes exactly when the change command may have gone
// out: results of the checks, the lock-state proof (21, 70, 72, 73) or the attribute switch
// (83) before it, and the drive's refusals of it, say nothing; the command's own failure and
// what follows it (a format, a logout) say it. Every try answers the same.
TEST(PasswordTest, TheDriveMayHoldTheChangeOnlyWhenItsCommandMayHaveGoneOut)
{
    using Slot = std::function<IDWStatusPtr(f5104::DeviceWrapperOv5104&)>;
    struct Operation {
        const char* name;
        Op op;
        Slot call;
        const char* mayHold;
    };
    const Operation set{"set", Op::SetPassword, [](auto& w) { return w.SetPassword("pw", 2); },
                        "VE5104: SetPassword: the new password may be in force"};
    const Operation change{"change", Op::ChangePassword, [](auto& w) { return w.ChangePassword("a", 1, "b", 1); },
                           "VE5104: ChangePassword: the new password may be in force"};
    const Operation reset{"reset", Op::ResetPassword, [](auto& w) { return w.ResetToFactoryDefault(); },
                          "VE5104: ResetToFactoryDefault: the default user password may be in force"};
    struct Row {
        // Points at one of the three operations above, which must stay in scope as long as the
        // table is used.
        const Operation* operation;
        int result;
        bool mayHold;
    };
    // The same number can fall on either side: 50, 56 and 57 warn for a reset, though a change
    // answered with 56 doesn't. 81 is what the SDK returns when the format fails after the
    // password took, so it warns for both set and reset; 84 comes from a check made beforehand and
    // warns for neither.
    const Row rows[] = {
        {&set, 21, false},    {&set, 23, false},    {&set, 24, false},    {&set, 49, false},
        {&set, 70, false},    {&set, 72, false},    {&set, 73, false},    {&set, 83, false},
        {&set, 84, false},    {&set, 51, true},     {&set, 52, true},     {&set, 81, true},
        {&change, 21, false}, {&change, 23, false}, {&change, 24, false}, {&change, 53, false},
        {&change, 70, false}, {&change, 72, false}, {&change, 73, false}, {&change, 59, true},
        {&reset, 20, false},  {&reset, 84, false},  {&reset, 50, true},   {&reset, 56, true},
        {&reset, 57, true},   {&reset, 81, true},
    };
    for (const Row& row : rows) {
        WrapperRig rig;
        rig.Select();
        rig.sdk.Script(row.operation->op, {row.result, row.result, row.result});
        const Outcome out = Take(row.operation->call(*rig.wrapper));
        EXPECT_NE(out.code, 0) << row.operation->name << " " << row.result;
        // Compares presence with expectation, so a warning too many fails as well as a missing
        // one. The exact text and codes are left to the tests above.
        EXPECT_EQ(out.message.find(row.operation->mayHold) != std::string::npos, row.mayHold)
            << row.operation->name << " " << row.result << ": " << out.message;
    }
}

TEST(PasswordTest, DisableRefreshesTheDeviceInformationFirst)
{
    WrapperRig rig;
    rig.Select();  // no password set then
    // Changed after the selection, so the slot sends the command only if it reads the information
    // again; relying on what it saw then, it would take the partition for one without a password.
    rig.sdk.info.iIsSecurePasswordSet = 1;
    EXPECT_EQ(Take(rig.wrapper->DisableSecurePartitionPassword("", 0)).code, 0);
    const auto disable = rig.sdk.Of(Op::DisablePassword);
    // Fatal, because the next line indexes the first record.
    ASSERT_EQ(disable.size(), 1u);
    EXPECT_EQ(disable[0].bytes, "usrpass");
    // Without a password, nothing is sent.
    rig.sdk.info.iIsSecurePasswordSet = 0;
    // Removes the disable recorded above, which the last check would otherwise find.
    rig.sdk.calls.clear();
    EXPECT_EQ(Take(rig.wrapper->DisableSecurePartitionPassword("pw", 2)).code, 0);
    EXPECT_TRUE(rig.sdk.Of(Op::DisablePassword).empty());
}

TEST(PasswordTest, SecurePartitionSizeAndResize)
{
    WrapperRig rig;
    rig.sdk.info.dwCDROMSize = 1000;
    rig.sdk.info.dwSecureAreaSize = 5000;
    rig.Select();
    unsigned size = 0;
    EXPECT_EQ(Take(rig.wrapper->GetSecurePartitionSize(&size)).code, 0);
    EXPECT_EQ(size, 1000u);
    EXPECT_EQ(Take(rig.wrapper->GetSecurePartitionSize(nullptr)).code, 2);
    // The SDK gets secure + CD-ROM − the new size, with the label and exFAT.
    EXPECT_EQ(Take(rig.wrapper->ResizeSecurePartition(5500)).code, 0);
    // 5000 + 1000 - 5500 = 500.
    const auto resize = rig.sdk.Of(Op::ResizePartition).at(0);
    EXPECT_EQ(resize.numbers.at(0), 500u);
    EXPECT_EQ(resize.bytes, "RozazuRAZ");
    // The largest size accepted, exactly the sum: the difference is 0 and the call is still sent.
    EXPECT_EQ(Take(rig.wrapper->ResizeSecurePartition(6000)).code, 0);
    EXPECT_EQ(rig.sdk.Of(Op::ResizePartition).at(1).numbers.at(0), 0u);
    // Above the sum the difference would wrap: refused, nothing sent.
    rig.sdk.calls.clear();
    // One sector more: 6000 - 6001 as an unsigned 32-bit number would be 4294967295. The code is
    // the 33 of a resize the SDK itself failed; the second line tells the two apart.
    const Outcome out = Take(rig.wrapper->ResizeSecurePartition(6001));
    EXPECT_EQ(out.code, 33);
    EXPECT_EQ(out.message,
              "VE5104: Resize secure partition failed.\nVE5104: The secure partition cannot be larger than 6000.");
    EXPECT_TRUE(rig.sdk.Of(Op::ResizePartition).empty());
}

}  // namespace
