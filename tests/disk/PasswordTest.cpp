// Passwords and login through the wrapper, against the adapter model: from a locked and
// an unlocked start, with right and wrong passwords. Each row checks the code, the first
// message line, the lock state after the call, which passwords open the drive afterwards,
// and the adapter commands that must or must not have been sent.
#include <gtest/gtest.h>

#include <functional>

#include "tests/disk/WrapperRig.h"

namespace {

using disktest::Outcome;
using disktest::Take;
using disktest::WrapperRig;
using Wrapper = disk::DeviceWrapperOvHdd;

const std::string kUser = disktest::kFactoryUser;
const std::string kMaster = disktest::kFactoryMaster;

unsigned Len(const std::string& s)
{
    return static_cast<unsigned>(s.size());
}

std::string FirstLine(const std::string& message)
{
    return message.substr(0, message.find('\n'));
}

bool Contains(const std::vector<std::string>& log, const std::string& entry)
{
    return std::find(log.begin(), log.end(), entry) != log.end();
}

// Whether the command went out at all, accepted or refused.
bool Sent(const std::vector<std::string>& log, const std::string& command)
{
    return std::any_of(log.begin(), log.end(), [&](const std::string& e) { return e.rfind(command, 0) == 0; });
}

// Whether the password opens the drive as user or as master; the drive is locked after.
bool Opens(WrapperRig& rig, const std::string& password, bool master)
{
    const Outcome o = master ? Take(rig.wrapper->MPLogin(password.data(), Len(password)))
                             : Take(rig.wrapper->Login(password.data(), Len(password)));
    Take(rig.wrapper->Logout(false));
    return o.code == 0;
}

struct Row {
    const char* name;
    bool startUnlocked;
    std::function<IDWStatusPtr(Wrapper&)> call;
    int code;
    std::string firstLine;
    bool endUnlocked;
    std::vector<std::pair<std::string, bool>> users, masters;  // passwords that must (not) open it
    std::vector<std::string> sent, notSent;                    // log entries there; commands never sent
};

IDWStatusPtr Call2(Wrapper& w, IDWStatusPtr (Wrapper::*slot)(const char*, unsigned, const char*, unsigned),
                   const std::string& a, const std::string& b)
{
    return (w.*slot)(a.data(), Len(a), b.data(), Len(b));
}

IDWStatusPtr Call1(Wrapper& w, IDWStatusPtr (Wrapper::*slot)(const char*, unsigned), const std::string& a)
{
    return (w.*slot)(a.data(), Len(a));
}

const std::string k127(127, 'x'), k128(128, 'x');

const Row kRows[] = {
    {"login",
     false,
     [](auto& w) { return Call1(w, &Wrapper::Login, kUser); },
     0,
     "",
     true,
     {},
     {},
     {"auth-user", "auth-state"},
     {}},
    {"login wrong",
     false,
     [](auto& w) { return Call1(w, &Wrapper::Login, "nope"); },
     20,
     "DWOvHdd: Login: device locked",
     false,
     {{kUser, true}},
     {},
     {"auth-user refused"},
     {}},
    {"login wrong while unlocked",
     true,
     [](auto& w) { return Call1(w, &Wrapper::Login, "nope"); },
     20,
     "DWOvHdd: Login: device locked",
     false,
     {},
     {},
     {},
     {}},
    {"login empty",
     false,
     [](auto& w) { return Call1(w, &Wrapper::Login, ""); },
     21,
     "DWHDD: Input password too short.",
     false,
     {},
     {},
     {},
     {"auth-user"}},
    {"login 127 bytes passes the rule",
     false,
     [](auto& w) { return Call1(w, &Wrapper::Login, k127); },
     20,
     "DWOvHdd: Login: device locked",
     false,
     {},
     {},
     {"auth-user refused"},
     {}},
    {"login 128 bytes",
     false,
     [](auto& w) { return Call1(w, &Wrapper::Login, k128); },
     22,
     "DWHDD: Input password too long.",
     false,
     {},
     {},
     {},
     {"auth-user"}},
    {"master login",
     false,
     [](auto& w) { return Call1(w, &Wrapper::MPLogin, kMaster); },
     0,
     "",
     true,
     {},
     {},
     {"auth-admin"},
     {}},
    {"master login without its suffix",
     false,
     [](auto& w) { return Call1(w, &Wrapper::MPLogin, kMaster + "q"); },
     20,
     "DWOvHdd: Wrong password",
     false,
     {},
     {},
     {"auth-admin refused"},
     {}},
    {"master login empty sends the suffix alone",
     false,
     [](auto& w) { return Call1(w, &Wrapper::MPLogin, ""); },
     20,
     "DWOvHdd: Wrong password",
     false,
     {},
     {},
     {"auth-admin refused"},
     {}},
    {"logout", true, [](auto& w) { return w.Logout(true); }, 0, "", false, {}, {}, {"unauth"}, {}},
    {"set user password",
     true,
     [](auto& w) { return Call1(w, &Wrapper::SetPassword, "fresh"); },
     0,
     "",
     false,
     {{"fresh", true}, {kUser, false}},
     {},
     {"change-user"},
     {}},
    {"set user password while locked",
     false,
     [](auto& w) { return Call1(w, &Wrapper::SetPassword, "fresh"); },
     2,
     "DWOvHdd: SetPassword: ERROR - Login first !!!",
     false,
     {{kUser, true}},
     {},
     {},
     {"change-user"}},
    {"set master password",
     false,
     [](auto& w) { return Call1(w, &Wrapper::SetMasterPassword, "boss"); },
     0,
     "",
     true,
     {},
     {{"boss", true}, {kMaster, false}},
     {"change-admin"},
     {}},
    {"set master password while unlocked",
     true,
     [](auto& w) { return Call1(w, &Wrapper::SetMasterPassword, "boss"); },
     24,
     "DWOvHdd: SetMasterPassword: device in use",
     true,
     {},
     {{kMaster, true}},
     {"auth-state"},
     {"auth-admin", "change-admin"}},
    {"change user password",
     false,
     [](auto& w) { return Call2(w, &Wrapper::ChangePassword, kUser, "next"); },
     0,
     "",
     false,
     {{"next", true}, {kUser, false}},
     {},
     {"change-user"},
     {}},
    {"change user password while unlocked",
     true,
     [](auto& w) { return Call2(w, &Wrapper::ChangePassword, kUser, "next"); },
     0,
     "",
     true,
     {{"next", true}},
     {},
     {},
     {}},
    {"change user password from the default",
     false,
     [](auto& w) { return Call2(w, &Wrapper::ChangePassword, "", "next"); },
     0,
     "",
     false,
     {{"next", true}},
     {},
     {},
     {}},
    {"change user password, wrong old",
     false,
     [](auto& w) { return Call2(w, &Wrapper::ChangePassword, "nope", "next"); },
     20,
     "DWOvHdd: Login: device locked",
     false,
     {{kUser, true}, {"next", false}},
     {},
     {},
     {"change-user"}},
    {"change master password",
     false,
     [](auto& w) { return Call2(w, &Wrapper::ChangeMasterPassword, kMaster, "boss"); },
     0,
     "",
     true,
     {},
     {{"boss", true}, {kMaster, false}},
     {"change-admin"},
     {}},
    {"change master password, wrong old",
     false,
     [](auto& w) { return Call2(w, &Wrapper::ChangeMasterPassword, "nope", "boss"); },
     20,
     "DWOvHdd: Wrong password",
     false,
     {},
     {{kMaster, true}},
     {},
     {"change-admin"}},
    // Unlocked as user, the wrong old master password goes to the adapter, which refuses it
    // without a word: only the login with the new one shows it.
    {"change master password, wrong old, unlocked",
     true,
     [](auto& w) { return Call2(w, &Wrapper::ChangeMasterPassword, "nope", "boss"); },
     10,
     "DWOvHdd: ChangeMasterPassword: ChangePasswordAdmin failed",
     false,
     {},
     {{kMaster, true}, {"boss", false}},
     {"change-admin refused"},
     {}},
    {"master sets the user password",
     false,
     [](auto& w) { return Call2(w, &Wrapper::MPChangeUP, kMaster, "given"); },
     0,
     "",
     false,
     {{"given", true}, {kUser, false}},
     {},
     {"remove-user", "add-user"},
     {}},
    {"master sets the user password while unlocked",
     true,
     [](auto& w) { return Call2(w, &Wrapper::MPChangeUP, kMaster, "given"); },
     0,
     "",
     true,
     {{"given", true}},
     {},
     {},
     {}},
    // The master password is proven before the user password is touched.
    {"master sets the user password, wrong master",
     false,
     [](auto& w) { return Call2(w, &Wrapper::MPChangeUP, "nope", "given"); },
     20,
     "DWOvHdd: Wrong password",
     false,
     {{kUser, true}, {"given", false}},
     {},
     {},
     {"remove-user", "add-user"}},
    {"clean and set the master password",
     true,
     [](auto& w) { return Call1(w, &Wrapper::CleanAndSetMasterPassword, "boss"); },
     0,
     "",
     false,
     {{kUser, true}},
     {{"boss", true}, {kMaster, false}},
     {"auth-init", "remove-user", "add-user"},
     {}},
    {"factory reset",
     false,
     [](auto& w) { return w.ResetToFactoryDefault(); },
     0,
     "",
     false,
     {{kUser, true}},
     {{kMaster, true}},
     {"auth-init"},
     {}},
};

TEST(Passwords, SequencesFromLockedAndUnlockedStarts)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        WrapperRig rig;
        if (row.startUnlocked) {
            ASSERT_EQ(Take(rig.wrapper->Login(kUser.data(), Len(kUser))).code, 0);
        }
        rig.adapter.log.clear();
        const Outcome o = Take(row.call(*rig.wrapper));
        EXPECT_EQ(o.code, row.code) << o;
        EXPECT_EQ(FirstLine(o.message), row.firstLine) << o;
        EXPECT_EQ(rig.adapter.model.Unlocked(), row.endUnlocked);
        const std::vector<std::string> log = rig.adapter.log;
        for (const std::string& c : row.sent) {
            EXPECT_TRUE(Contains(log, c)) << c;
        }
        for (const std::string& c : row.notSent) {
            EXPECT_FALSE(Sent(log, c)) << c;
        }
        Take(rig.wrapper->Logout(false));
        for (const auto& [password, opens] : row.users) {
            EXPECT_EQ(Opens(rig, password, false), opens) << password;
        }
        for (const auto& [password, opens] : row.masters) {
            EXPECT_EQ(Opens(rig, password, true), opens) << password;
        }
    }
}

TEST(Passwords, LengthRuleLinesAndNoSession)
{
    WrapperRig rig;
    EXPECT_EQ(Take(rig.wrapper->Login("", 0)),
              (Outcome{21, "DWHDD: Input password too short.\nExpected minimum password length = 1"}));
    EXPECT_EQ(Take(rig.wrapper->Login(k128.data(), 128)),
              (Outcome{22, "DWHDD: Input password too long.\nExpected maximum password length = 127"}));
    disktest::FakeContext ctx;
    disktest::FakeAdapter& adapter = ctx.devices->AddAdapter("SER1", 'G', 'H');
    disk::DeviceWrapperOvHdd fresh(ctx.context);
    EXPECT_EQ(Take(fresh.ResetToFactoryDefault()),
              (Outcome{2, "DWOvHdd: ResetToFactoryDefault: ERROR - session is not open !!!"}));
    EXPECT_EQ(adapter.written, 0u);
}

TEST(Passwords, FailedUserPasswordStepsOfACleanAreReported)
{
    WrapperRig rig;
    for (int i = 0; i < disk::OvHddMultithread::kTries; ++i) {
        rig.adapter.model.ArmFault(emulator::disk::AdapterFault::kLoseStatus, 0x3052);
    }
    const Outcome o = Take(rig.wrapper->CleanAndSetMasterPassword("boss", 4));
    EXPECT_EQ(o, (Outcome{13, "DWOvHdd: CleanAndSetMasterPassword: AddUserPassword failed"}));
}

TEST(Passwords, MissingSettingsAreAClearFailure)
{
    disktest::FakeContext ctx{disk::DiskSettings{}};
    disktest::FakeAdapter& adapter = ctx.devices->AddAdapter("SER1", 'G', 'H');
    disk::DeviceWrapperOvHdd wrapper(ctx.context);
    Take(wrapper.Initialize(nullptr));
    EXPECT_EQ(Take(wrapper.MPLogin(kMaster.data(), Len(kMaster))),
              (Outcome{2, "DWOvHdd: MPLogin: password settings missing"}));
    EXPECT_EQ(Take(wrapper.ResetToFactoryDefault()),
              (Outcome{2, "DWOvHdd: ResetToFactoryDefault: password settings missing"}));
    EXPECT_TRUE(adapter.log.empty());
    EXPECT_EQ(Take(wrapper.Login(kUser.data(), Len(kUser))).code, 0);  // needs none of them
}

}  // namespace
