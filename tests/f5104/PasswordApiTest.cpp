// The secure partition's password through the SDK against emulated 0x5104 drives: argument
// checks, the drive's states and refusals, and the fresh file system a password brings.
#include <gtest/gtest.h>

#include <functional>

#include <fstream>
#include <string>

#include "tests/f5104/ApiFixture.h"
#include "tests/support/volume/LunVolume.h"

namespace {

using namespace f5104test;

// Sets, checks and removes the password of a secure partition through the SDK's exported calls,
// then looks at what the drive holds afterwards. The tests reach an emulated drive through its
// letter, 'E' for the secure partition, and judge a call by its return code, by the login state
// and password flag read back, and by the volume found on LUN 1. A drive has to be started and
// listed before the calls can address it. Where a refusal or a lost answer is wanted, a fault is
// armed on the emulator just before the call and cleared before the next step.
constexpr const char* kSerial = "VDX5104A00000031";
const BYTE kSecret[] = {'s', 'e', 'c', 'r', 'e', 't'};
const BYTE kWrong[] = {'w', 'r', 'o', 'n', 'g'};
const BYTE kNew[] = {'f', 'r', 'e', 's', 'h', 'e', 'r'};
const BYTE kLong[17] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q'};

// The start values are ones the tests don't expect from the drive, so an output the call leaves
// untouched fails its comparison: a loggedIn still at 0xEE equals neither 0 nor 1.
struct Status {
    BYTE loggedIn = 0xEE;
    DWORD word = 0xEEEE;
    DWORD status = 0xEEEE;
    DWORD result = 0xEE;
};

// Keeps the return code beside the three outputs instead of checking it, so a test can compare a
// single member, as in StatusOf('E', 1).loggedIn.
Status StatusOf(char token, DWORD target)
{
    Status s;
    s.result = DOV_GetStatus(token, target, &s.loggedIn, &s.word, &s.status);
    return s;
}

// True needs both a successful information call and the flag. False also comes back when the call
// fails, so the tests compare the result of the password call itself as well.
bool PasswordSet(char token)
{
    _TUDVDeviceInfo info{};
    // The struct starts zeroed apart from its size, so a flag the call did not fill reads as "not
    // set".
    info.dwDeviceInfoStructSize = sizeof info;
    return DOV_GetDeviceInfo(token, &info) == 0 && info.iIsSecurePasswordSet != 0;
}

// One layout-31 drive, domain 0 open, with a secure LUN large enough for exFAT.
class PasswordApiTest : public ApiTest {
protected:
    // The ASSERT in here leaves just this function, which is why the tests call it inside
    // ASSERT_NO_FATAL_FAILURE: without that they would go on with no drive listed.
    void StartOnPasswordDrive()
    {
        // The volume tests expect the file system at sector 8064, so the 16384 sectors of E leave
        // 8320 for it.
        Start(servicestest::Bank({Drive5104(
            kSerial, {{"cdrom", "D"}, {"disk", "E", 16384}, {"disk", "F", 4096}}, 31, 0)}));
        DWORD count = 1;
        std::vector<_TUDVTokenInfo> entries = Entries(1);
        ASSERT_EQ(List(entries, &count), 0u);
    }
};

TEST_F(PasswordApiTest, ArgumentsAreCheckedBeforeAnyTraffic)
{
    ASSERT_NO_FATAL_FAILURE(StartListed());
    // Drops the traffic of the start and the listing, so the empty log checked below speaks for
    // the calls of the table alone.
    emu_->CommandLog(true);
    struct Case {
        const char* what;
        DWORD result;
    };
    // The calls run here, in order, while the array is being filled; the loop below merely
    // compares the stored results. The lengths sit just outside the accepted range of 1 to 16
    // bytes, with 0 and 17.
    const Case cases[] = {
        {"set, 17 bytes", DOV_SetPassword('E', 1, kLong, 17, 1, "L", 1, 1)},
        {"set, empty", DOV_SetPassword('E', 1, kSecret, 0, 1, "L", 1, 1)},
        {"set, format 2", DOV_SetPassword('E', 1, kSecret, 6, 2, "L", 1, 1)},
        {"set, no password", DOV_SetPassword('E', 1, nullptr, 6, 1, "L", 1, 1)},
        {"login, mode 2", DOV_Login('E', 1, kSecret, 6, 2)},
        {"login, 17 bytes", DOV_Login('E', 1, kLong, 17, 1)},
        {"logout, force 2", DOV_Logout('E', 1, 2)},
        {"change, empty new", DOV_ChangePassword('E', 1, kSecret, 6, kNew, 0)},
        {"disable, 17 bytes", DOV_DisablePassword('E', 1, kLong, 17)},
        {"reset, length 0 with a password", DOV_ResetPassword('E', 1, kNew, 0, "L", 1)},
        {"reset, 17 bytes", DOV_ResetPassword('E', 1, kLong, 17, "L", 1)},
        {"status, target 4", DOV_GetStatus('E', 4, nullptr, nullptr, nullptr)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, 20u) << c.what;
    EXPECT_TRUE(emu_->CommandLog().empty());
    // Comes after the log check on purpose: this case pins the code and makes no claim about
    // traffic.
    EXPECT_EQ(DOV_Login('E', 3, kSecret, 6, 1), 20u) << "a target other than 1 and 2, once bound";
}

TEST_F(PasswordApiTest, APasswordGoesThroughItsStates)
{
    ASSERT_NO_FATAL_FAILURE(StartOnPasswordDrive());
    struct Step {
        const char* what;
        // A function rather than a stored result, because each step has to run in the loop, after
        // the state left by the step before it has been checked.
        std::function<DWORD()> call;
        DWORD result;
        bool set;
    };
    // The rows build on each other and can't be reordered. The set asks for a logout afterwards
    // (seventh argument 1), so the next logout finds nothing to end and gives 55; the login then
    // gives 0 and its repetition 54. The change succeeds while logged out, since it brings the old
    // password itself, and the login after it must use kNew. Once disabled, the partition is back
    // at the first rows' answer, 53.
    const Step steps[] = {
        {"login without a password", [] { return DOV_Login('E', 1, kSecret, 6, 1); }, 53, false},
        {"logout without a password", [] { return DOV_Logout('E', 1, 0); }, 53, false},
        {"change without a password", [] { return DOV_ChangePassword('E', 1, kSecret, 6, kNew, 7); }, 53, false},
        {"set (no format)", [] { return DOV_SetPassword('E', 1, kSecret, 6, 0, "RozazuRAZ", 1, 1); }, 0, true},
        {"set again", [] { return DOV_SetPassword('E', 1, kNew, 7, 1, "RozazuRAZ", 1, 1); }, 49, true},
        {"logout when logged out", [] { return DOV_Logout('E', 1, 0); }, 55, true},
        {"login", [] { return DOV_Login('E', 1, kSecret, 6, 1); }, 0, true},
        {"login again", [] { return DOV_Login('E', 1, kSecret, 6, 1); }, 54, true},
        {"logout", [] { return DOV_Logout('E', 1, 0); }, 0, true},
        {"change", [] { return DOV_ChangePassword('E', 1, kSecret, 6, kNew, 7); }, 0, true},
        {"login, new password", [] { return DOV_Login('E', 1, kNew, 7, 1); }, 0, true},
        {"disable", [] { return DOV_DisablePassword('E', 1, kNew, 7); }, 0, false},
        {"disable again", [] { return DOV_DisablePassword('E', 1, kNew, 7); }, 53, false},
        {"reset without a password", [] { return DOV_ResetPassword('E', 1, kNew, 7, "RozazuRAZ", 1); }, 53, false},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.call(), s.result) << s.what;
        // Read after the call, so the flag shown is the one this step leaves. It tells "set again"
        // apart from a removal: 49 with the password still set.
        EXPECT_EQ(PasswordSet('E'), s.set) << s.what;
    }
}

// A wrong password is refused with status 2 of the refused command, which maps to 56.
TEST_F(PasswordApiTest, AWrongPasswordIsRefusedAndNamedSo)
{
    ASSERT_NO_FATAL_FAILURE(StartOnPasswordDrive());
    ASSERT_EQ(DOV_SetPassword('E', 1, kSecret, 6, 0, "RozazuRAZ", 1, 1), 0u);
    const DWORD login = DOV_Login('E', 1, kWrong, 5, 1);
    EXPECT_EQ(StatusOf('E', 1).loggedIn, 0) << "not logged in";
    EXPECT_EQ(login, 56u);
    // The third and second-last wrong tries are still answered as a wrong password: login, change
    // and disable give 56 each, not the 57 of status 4 in the next test.
    EXPECT_EQ(DOV_ChangePassword('E', 1, kWrong, 5, kNew, 7), 56u);
    EXPECT_EQ(DOV_DisablePassword('E', 1, kWrong, 5), 56u);
    EXPECT_TRUE(PasswordSet('E'));
}

// A refused password command maps by the status its record gives: the drive refuses the
// command armed with `status N`, the password and the login stay as they were.
TEST_F(PasswordApiTest, RefusalsMapByTheRefusedCommandsStatus)
{
    ASSERT_NO_FATAL_FAILURE(StartOnPasswordDrive());
    ASSERT_EQ(DOV_SetPassword('E', 1, kSecret, 6, 0, "RozazuRAZ", 1, 1), 0u);
    struct Row {
        const char* command;  // armed with the status; none for a step between the rows
        unsigned status;
        std::function<DWORD()> call;
        DWORD result;
        BYTE loggedIn;  // afterwards
    };
    // The four calls carry the right password, so a refusal in the table comes from the armed
    // status and not from the input.
    const auto login = [] { return DOV_Login('E', 1, kSecret, 6, 1); };
    const auto logout = [] { return DOV_Logout('E', 1, 0); };
    const auto change = [] { return DOV_ChangePassword('E', 1, kSecret, 6, kNew, 7); };
    const auto disable = [] { return DOV_DisablePassword('E', 1, kSecret, 6); };
    // The order carries the login state: the first four rows run logged out, the row without a
    // command logs in for real, and the rows after it expect that login to survive. Statuses 1 and
    // 2 map alike for the four commands, to 53 and 56, while status 7 depends on the command: 58
    // for login, 51 for logout, 59 for change, 60 for disable.
    const Row rows[] = {
        {"ffa4", 1, login, 53, 0},    {"ffa4", 2, login, 56, 0},    {"ffa4", 4, login, 57, 0},
        {"ffa4", 7, login, 58, 0},    {nullptr, 0, login, 0, 1},    {"ffa5", 1, logout, 53, 1},
        {"ffa5", 2, logout, 56, 1},   {"ffa5", 7, logout, 51, 1},   {"ffa6", 1, change, 53, 1},
        {"ffa6", 2, change, 56, 1},   {"ffa6", 4, change, 57, 1},   {"ffa6", 7, change, 59, 1},
        {"ffa7", 1, disable, 53, 1},  {"ffa7", 2, disable, 56, 1},  {"ffa7", 4, disable, 57, 1},
        {"ffa7", 7, disable, 60, 1},
    };
    for (const Row& r : rows) {
        const std::string what = std::string(r.command ? r.command : "none") + " status " + std::to_string(r.status);
        if (r.command != nullptr) {
            // The first row, for example, arms "cmd:ffa4" with "status 1", which turns a correct
            // login into 53.
            ASSERT_TRUE(emu_->Arm({kSerial, std::string("cmd:") + r.command, "status " + std::to_string(r.status)}))
                << emu_->LastError();
        }
        EXPECT_EQ(r.call(), r.result) << what;
        EXPECT_TRUE(PasswordSet('E')) << what;
        EXPECT_EQ(StatusOf('E', 1).loggedIn, r.loggedIn) << what;
        // The fault has to go before the next row, or the unarmed login in the middle could still
        // meet the refusal armed for status 7.
        ASSERT_TRUE(emu_->ClearFaults(kSerial));
    }
}

TEST_F(PasswordApiTest, StatusReportsTheLoginAndTheCdromLock)
{
    ASSERT_NO_FATAL_FAILURE(StartOnPasswordDrive());
    Status s = StatusOf('E', 1);
    EXPECT_EQ(s.result, 0u);
    EXPECT_EQ(s.loggedIn, 0);
    EXPECT_EQ(s.word, 0u);
    EXPECT_EQ(s.status, 0u);
    // Seventh argument 0: the partition stays logged in, where the other tests pass 1 and find it
    // logged out. The logout below therefore has a login to end and returns 0, not 55.
    ASSERT_EQ(DOV_SetPassword('E', 1, kSecret, 6, 0, "RozazuRAZ", 0, 1), 0u);
    EXPECT_EQ(StatusOf('E', 1).loggedIn, 1) << "not logged out after setting";
    ASSERT_EQ(DOV_Logout('E', 1, 1), 0u);
    EXPECT_EQ(StatusOf('E', 1).loggedIn, 0);
    // Target 3 is asked through the CD-ROM's letter, and the byte changes its sense there: 1
    // stands for locked, while on the secure partition 1 stands for open.
    s = StatusOf('D', 3);
    EXPECT_EQ(s.result, 0u);
    EXPECT_EQ(s.loggedIn, 1) << "the CD-ROM partition is locked";
    EXPECT_EQ(s.word, 0u);
    EXPECT_EQ(s.status, 0u);
}

// A password comes with a fresh exFAT volume on the secure LUN, under the label given.
TEST_F(PasswordApiTest, SettingAPasswordFormatsTheSecurePartition)
{
    ASSERT_NO_FATAL_FAILURE(StartOnPasswordDrive());
    ASSERT_EQ(DOV_SetPassword('E', 1, kSecret, 6, 1, "RozazuRAZ", 1, 1), 0u);
    // Looks at the LUN through the emulator, by serial and LUN name, so the volume can be examined
    // although the set has just logged the partition out.
    const volumetest::LunVolume secure = volumetest::VolumeOnLun(*emu_, kSerial, "lun1");
    EXPECT_EQ(secure.entries, 1u);
    EXPECT_EQ(secure.first.start, 8064u);
    EXPECT_TRUE(secure.exfatClean);
    EXPECT_EQ(secure.label, "RozazuRAZ");
}

// The first write of the fresh volume after the password took has its answer lost (done,
// the host told nothing): the set and the reset fail with the format's code and leave the
// partition logged out, not open without its volume.
TEST_F(PasswordApiTest, AFormatThatFailsAfterThePasswordTookLogsThePartitionOut)
{
    struct Row {
        const char* name;
        std::function<void()> before;
        std::function<DWORD()> call;
    };
    // Both rows have to reach the format with the fault waiting. A reset without a password would
    // stop at 53, so its row sets one first, with format 0 so that no volume is written before the
    // fault is armed.
    const Row rows[] = {
        {"set", [] {}, [] { return DOV_SetPassword('E', 1, kSecret, 6, 1, "RozazuRAZ", 1, 1); }},
        {"reset", [] { ASSERT_EQ(DOV_SetPassword('E', 1, kSecret, 6, 0, "RozazuRAZ", 1, 1), 0u); },
         [] { return DOV_ResetPassword('E', 1, kNew, 7, "RozazuRAZ", 1); }},
    };
    for (const Row& row : rows) {
        ASSERT_NO_FATAL_FAILURE(StartOnPasswordDrive());
        row.before();
        // Armed after the preparation and before the call, so the lost answer falls into the
        // format under test.
        ASSERT_TRUE(emu_->Arm(emutest::Fault(kSerial, "cmd:ff0501", "lose-answer"))) << emu_->LastError();
        EXPECT_EQ(row.call(), 81u) << row.name;
        ASSERT_TRUE(emu_->ClearFaults(kSerial));
        // Starts at 1, the opposite of what is expected, so a query that leaves it alone can't
        // pass for a logout.
        BYTE loggedIn = 1;
        DWORD word = 0, status = 0;
        ASSERT_EQ(DOV_GetStatus('E', 1, &loggedIn, &word, &status), 0u);
        EXPECT_EQ(loggedIn, 0) << row.name;
        // Ends the session so that the next row starts again on a new drive without a password.
        DOV_CloseAPI();
    }
}

// The factory reset: the given password replaces the old one, on a freshly formatted
// partition, logged out afterwards.
TEST_F(PasswordApiTest, AResetSetsTheNewPasswordOnAFreshVolume)
{
    ASSERT_NO_FATAL_FAILURE(StartOnPasswordDrive());
    // Set without a format, so the clean volume found at the end is the work of the reset.
    ASSERT_EQ(DOV_SetPassword('E', 1, kSecret, 6, 0, "RozazuRAZ", 1, 1), 0u);
    ASSERT_EQ(DOV_ResetPassword('E', 1, kNew, 7, "RozazuRAZ", 1), 0u);
    EXPECT_EQ(StatusOf('E', 1).loggedIn, 0) << "logged out after the reset";
    // Any failure will do here; the exact code is left to the tests above.
    EXPECT_NE(DOV_Login('E', 1, kSecret, 6, 1), 0u) << "the old password is gone";
    ASSERT_EQ(DOV_Login('E', 1, kNew, 7, 1), 0u);
    const volumetest::LunVolume secure = volumetest::VolumeOnLun(*emu_, kSerial, "lun1");
    EXPECT_EQ(secure.first.start, 8064u);
    EXPECT_TRUE(secure.exfatClean) << secure.label;
}

}  // namespace
