// Passwords and login through the wrapper, against the adapter model. Each row is one
// sequence from a locked or an unlocked start, with a right or a wrong password, with the
// adapter refusing one of its commands (and every retry of it) or taking it and losing its
// answer, and checks the adapter commands in order, the lock state after the call, the code
// and every message line.
// Rows that change a password also check which passwords open the drive afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "tests/disk/WrapperRig.h"

namespace {

using disktest::Outcome;
using disktest::Take;
using disktest::WrapperRig;
using emulator::disk::AdapterFault;
using Wrapper = disk::DeviceWrapperOvHdd;

const std::string kUser = disktest::kFactoryUser;
const std::string kMaster = disktest::kFactoryMaster;
const std::string k127(127, 'x'), k128(128, 'x');

// The adapter's commands by the names the model logs them under.
const std::map<std::string, std::uint16_t> kCommands = {
    {"auth-init", 0x3001},   {"auth-admin", 0x3054}, {"auth-user", 0x3055},   {"change-admin", 0x3056},
    {"change-user", 0x3057}, {"add-user", 0x3052},   {"unauth", 0x3020},      {"remove-user", 0x3053},
    {"state", 0x3040},
};

unsigned Len(const std::string& s)
{
    return static_cast<unsigned>(s.size());
}

// "a b*3 c" -> a b b b c: the commands a row expects, "state" for the lock-state read.
std::vector<std::string> Expand(const std::string& commands)
{
    std::vector<std::string> out;
    std::istringstream words(commands);
    for (std::string word; words >> word;) {
        const std::size_t star = word.find('*');
        const int times = star == std::string::npos ? 1 : std::stoi(word.substr(star + 1));
        out.insert(out.end(), static_cast<std::size_t>(times), word.substr(0, star));
    }
    return out;
}

// The model's log as command names: "auth-user refused" is an auth-user.
std::vector<std::string> Names(const std::vector<std::string>& log)
{
    std::vector<std::string> out;
    for (const std::string& entry : log) {
        const std::string name = entry.substr(0, entry.find(' '));
        out.push_back(name == "auth-state" ? "state" : name);
    }
    return out;
}

// From the nth time (from 1) the command is sent, the adapter refuses it (or runs it and
// loses its answer), and so every retry of it, or only the first times sends of it; the
// lock-state read is never retried.
struct Fault {
    const char* command;
    unsigned nth;
    AdapterFault kind = AdapterFault::kRefuse;
    unsigned times = 0;  // 0: every try
};

void Arm(WrapperRig& rig, const Fault& f)
{
    const unsigned tries = std::string(f.command) == "state" ? 1 : disk::OvHddMultithread::kTries;
    rig.adapter.model.ArmFault(f.kind, kCommands.at(f.command), f.times == 0 ? tries : f.times, f.nth - 1);
}

// Whether the password opens the drive as user or as master; the drive is locked after.
bool Opens(WrapperRig& rig, const std::string& password, bool master)
{
    const Outcome o = master ? Take(rig.wrapper->MPLogin(password.data(), Len(password)))
                             : Take(rig.wrapper->Login(password.data(), Len(password)));
    Take(rig.wrapper->Logout(false));
    return o.code == 0;
}

enum class Start {
    kLocked,    // the factory passwords
    kUnlocked,  // logged in with the factory user password
    kOther,     // locked, neither password the factory one
};

IDWStatusPtr Call1(Wrapper& w, IDWStatusPtr (Wrapper::*slot)(const char*, unsigned), const std::string& a)
{
    return (w.*slot)(a.data(), Len(a));
}

IDWStatusPtr Call2(Wrapper& w, IDWStatusPtr (Wrapper::*slot)(const char*, unsigned, const char*, unsigned),
                   const std::string& a, const std::string& b)
{
    return (w.*slot)(a.data(), Len(a), b.data(), Len(b));
}

std::function<IDWStatusPtr(Wrapper&)> Login(std::string p)
{
    return [p](Wrapper& w) { return Call1(w, &Wrapper::Login, p); };
}
std::function<IDWStatusPtr(Wrapper&)> MPLogin(std::string p)
{
    return [p](Wrapper& w) { return Call1(w, &Wrapper::MPLogin, p); };
}
std::function<IDWStatusPtr(Wrapper&)> Logout()
{
    return [](Wrapper& w) { return w.Logout(false); };
}
std::function<IDWStatusPtr(Wrapper&)> SetPassword(std::string p)
{
    return [p](Wrapper& w) { return Call1(w, &Wrapper::SetPassword, p); };
}
std::function<IDWStatusPtr(Wrapper&)> SetMasterPassword(std::string p)
{
    return [p](Wrapper& w) { return Call1(w, &Wrapper::SetMasterPassword, p); };
}
std::function<IDWStatusPtr(Wrapper&)> ChangePassword(std::string a, std::string b)
{
    return [a, b](Wrapper& w) { return Call2(w, &Wrapper::ChangePassword, a, b); };
}
std::function<IDWStatusPtr(Wrapper&)> ChangeMasterPassword(std::string a, std::string b)
{
    return [a, b](Wrapper& w) { return Call2(w, &Wrapper::ChangeMasterPassword, a, b); };
}
std::function<IDWStatusPtr(Wrapper&)> MPChangeUP(std::string a, std::string b)
{
    return [a, b](Wrapper& w) { return Call2(w, &Wrapper::MPChangeUP, a, b); };
}
std::function<IDWStatusPtr(Wrapper&)> Clean(std::string p)
{
    return [p](Wrapper& w) { return Call1(w, &Wrapper::CleanAndSetMasterPassword, p); };
}
std::function<IDWStatusPtr(Wrapper&)> Reset()
{
    return [](Wrapper& w) { return w.ResetToFactoryDefault(); };
}

constexpr bool kLockedEnd = false, kUnlockedEnd = true;
constexpr const char* kShort = "DWHDD: Input password too short.\nExpected minimum password length = 1";
constexpr const char* kLong = "DWHDD: Input password too long.\nExpected maximum password length = 127";
constexpr const char* kAuthUserFailed = "DWOvHdd: Login: DoAuthUser failed";
constexpr const char* kUserLocked = "DWOvHdd: Login: device locked";
constexpr const char* kAuthAdminFailed = "DWOvHdd: MPLogin: DoAuthAdmin failed";
constexpr const char* kWrong = "DWOvHdd: Wrong password";
constexpr const char* kUnAuthFailed = "DWOvHdd: Logout: DoUnAuth failed";
constexpr const char* kChangeUserFailed = "DWOvHdd: ChangePassword: ChangePasswordUser failed";
constexpr const char* kChangeAdminFailed = "DWOvHdd: ChangeMasterPassword: ChangePasswordAdmin failed";
constexpr const char* kInitFailed = "DWOvHdd: CleanAndSetMasterPassword: DoAuthInit failed";
// A failed change: the adapter may have made it all the same.
const std::string kChangeAdminUnknown =
    std::string(kChangeAdminFailed) + "\nDWOvHdd: ChangeMasterPassword: the new password may be in force";
const std::string kChangeUserUnknown =
    std::string(kChangeUserFailed) + "\nDWOvHdd: ChangePassword: the new password may be in force";
const std::string kInitUnknown =
    std::string(kInitFailed) + "\nDWOvHdd: CleanAndSetMasterPassword: the new password may be in force";

struct Row {
    const char* name;
    Start start;
    std::function<IDWStatusPtr(Wrapper&)> call;
    std::vector<Fault> faults;
    const char* commands;
    bool endUnlocked;
    int code;
    std::string message;
    std::vector<std::pair<std::string, bool>> users = {}, masters = {};  // passwords that must (not) open it
};

// Sequences (the lock-state read written "state"):
//   Login: auth-user state          MPLogin: auth-admin state         Logout: unauth state
//   Login and MPLogin on their own: a failure after the password was sent is reported after
//     a bare unauth; a failed unauth is the answer
//   SetPassword: state, ChangePassword(default user, new), then Logout when ok
//   SetMasterPassword: state (unlocked: in use), MPLogin(default master), ChangeMasterPassword;
//     a failed MPLogin or change logs out
//   ChangePassword: state, Login(old), change-user, Logout, Login(new), Logout when it began locked,
//     also when it stops at Login(old), the change or Login(new)
//   ChangeMasterPassword: state; when locked: MPLogin(old), then state (still locked: stop;
//     open: MPLogin's failure dropped); change-admin; then when it began unlocked: state, and
//     when not read unlocked a failure, except under SetMasterPassword's own master login:
//     MPLogin(new), and state and Logout when that fails; when it began locked: Logout, also
//     when it stops after its MPLogin
//   MPChangeUP: state; when unlocked: Logout, then state (still unlocked: stop); MPLogin(master),
//     then state (still locked: stop); remove-user, add-user, Logout, Login(new), Logout when
//     it began locked, also when it stops at Login(new); a stop after its MPLogin logs out;
//     a failure of the Logout or MPLogin that the state belies is dropped
//   A logout after a stop keeps the code and line of the stop; its own failure goes below.
//   CleanAndSetMasterPassword: auth-init (failed: Logout), remove-user, add-user (neither tested),
//     Logout
const Row kRows[] = {
    // Login
    {"login", Start::kLocked, Login(kUser), {}, "auth-user state", kUnlockedEnd, 0, ""},
    {"login, wrong", Start::kLocked, Login("nope"), {}, "auth-user state unauth", kLockedEnd, 20, kUserLocked},
    {"login, wrong, unlocked", Start::kUnlocked, Login("nope"), {}, "auth-user state unauth", kLockedEnd, 20,
     kUserLocked},
    {"login, 127 bytes pass the rule", Start::kLocked, Login(k127), {}, "auth-user state unauth", kLockedEnd, 20,
     kUserLocked},
    {"login, empty", Start::kLocked, Login(""), {}, "", kLockedEnd, 21, kShort},
    {"login, 128 bytes", Start::kLocked, Login(k128), {}, "", kLockedEnd, 22, kLong},
    {"login, auth refused", Start::kLocked, Login(kUser), {{"auth-user", 1}}, "auth-user*5 unauth", kLockedEnd, 11,
     kAuthUserFailed},
    // The adapter took the password, but the answers or the state read were lost: the caller
    // is told the drive is locked, and so it is.
    {"login, the auth's answers lost", Start::kLocked, Login(kUser), {{"auth-user", 1, AdapterFault::kLoseStatus}},
     "auth-user*5 unauth", kLockedEnd, 11, kAuthUserFailed},
    {"login, state read refused", Start::kLocked, Login(kUser), {{"state", 1}}, "auth-user state unauth", kLockedEnd,
     20, kUserLocked},
    {"login, state read lost", Start::kLocked, Login(kUser), {{"state", 1, AdapterFault::kLoseStatus}},
     "auth-user state unauth", kLockedEnd, 20, kUserLocked},
    // The drive may be open: the failed logout is the answer.
    {"login, state read and logout refused", Start::kLocked, Login(kUser), {{"state", 1}, {"unauth", 1}},
     "auth-user state unauth*5", kUnlockedEnd, 12, std::string(kUnAuthFailed) + "\n" + kUserLocked},

    // MPLogin
    {"master login", Start::kLocked, MPLogin(kMaster), {}, "auth-admin state", kUnlockedEnd, 0, ""},
    {"master login, wrong", Start::kLocked, MPLogin(kMaster + "q"), {}, "auth-admin state unauth", kLockedEnd, 20,
     kWrong},
    {"master login, empty sends the suffix alone", Start::kLocked, MPLogin(""), {}, "auth-admin state unauth",
     kLockedEnd, 20, kWrong},
    {"master login, wrong, unlocked", Start::kUnlocked, MPLogin("nope"), {}, "auth-admin state unauth", kLockedEnd, 20,
     kWrong},
    {"master login, auth refused", Start::kLocked, MPLogin(kMaster), {{"auth-admin", 1}}, "auth-admin*5 unauth",
     kLockedEnd, 11, kAuthAdminFailed},
    {"master login, the auth's answers lost", Start::kLocked, MPLogin(kMaster),
     {{"auth-admin", 1, AdapterFault::kLoseStatus}}, "auth-admin*5 unauth", kLockedEnd, 11, kAuthAdminFailed},
    {"master login, state read lost", Start::kLocked, MPLogin(kMaster), {{"state", 1, AdapterFault::kLoseStatus}},
     "auth-admin state unauth", kLockedEnd, 20, kWrong},

    // Logout
    {"logout", Start::kUnlocked, Logout(), {}, "unauth state", kLockedEnd, 0, ""},
    {"logout, locked", Start::kLocked, Logout(), {}, "unauth state", kLockedEnd, 0, ""},
    {"logout, unauth refused", Start::kUnlocked, Logout(), {{"unauth", 1}}, "unauth*5", kUnlockedEnd, 12,
     kUnAuthFailed},
    {"logout, state read refused", Start::kUnlocked, Logout(), {{"state", 1}}, "unauth state", kLockedEnd, 0, ""},

    // SetPassword
    {"set user password", Start::kUnlocked, SetPassword("fresh"), {},
     "state state auth-user state change-user unauth state auth-user state unauth state", kLockedEnd, 0, "",
     {{"fresh", true}, {kUser, false}}},
    {"set user password, locked", Start::kLocked, SetPassword("fresh"), {}, "state", kLockedEnd, 2,
     "DWOvHdd: SetPassword: ERROR - Login first !!!", {{kUser, true}}},
    {"set user password, empty", Start::kUnlocked, SetPassword(""), {}, "", kUnlockedEnd, 21, kShort},
    {"set user password, state read refused", Start::kUnlocked, SetPassword("fresh"), {{"state", 1}}, "state",
     kUnlockedEnd, 2, "DWOvHdd: SetPassword: ERROR - Login first !!!"},
    {"set user password, login refused", Start::kUnlocked, SetPassword("fresh"), {{"auth-user", 1}},
     "state state auth-user*5", kUnlockedEnd, 11, kAuthUserFailed, {{kUser, true}}},
    {"set user password, change refused", Start::kUnlocked, SetPassword("fresh"), {{"change-user", 1}},
     "state state auth-user state change-user*5", kUnlockedEnd, 9, kChangeUserUnknown, {{kUser, true}}},
    {"set user password, first logout refused", Start::kUnlocked, SetPassword("fresh"), {{"unauth", 1}},
     "state state auth-user state change-user unauth*5", kUnlockedEnd, 12, kUnAuthFailed, {{"fresh", true}}},
    {"set user password, second login refused", Start::kUnlocked, SetPassword("fresh"), {{"auth-user", 2}},
     "state state auth-user state change-user unauth state auth-user*5", kLockedEnd, 11, kAuthUserFailed,
     {{"fresh", true}}},
    {"set user password, last logout refused", Start::kUnlocked, SetPassword("fresh"), {{"unauth", 2}},
     "state state auth-user state change-user unauth state auth-user state unauth*5", kUnlockedEnd, 12,
     kUnAuthFailed, {{"fresh", true}}},

    // SetMasterPassword
    {"set master password", Start::kLocked, SetMasterPassword("boss"), {},
     "state auth-admin state state change-admin state", kUnlockedEnd, 0, "", {}, {{"boss", true}, {kMaster, false}}},
    {"set master password, unlocked", Start::kUnlocked, SetMasterPassword("boss"), {}, "state", kUnlockedEnd, 24,
     "DWOvHdd: SetMasterPassword: device in use", {}, {{kMaster, true}}},
    {"set master password, not the factory master", Start::kOther, SetMasterPassword("boss"), {},
     "state auth-admin state unauth state", kLockedEnd, 10, std::string("DWOvHdd: SetMasterPassword\n") + kWrong, {},
     {{"boss", false}}},
    {"set master password, login refused", Start::kLocked, SetMasterPassword("boss"), {{"auth-admin", 1}},
     "state auth-admin*5 unauth state", kLockedEnd, 10, std::string("DWOvHdd: SetMasterPassword\n") + kAuthAdminFailed},
    // The adapter took the factory master login and lost every answer: the drive is locked again.
    {"set master password, the login's answers lost", Start::kLocked, SetMasterPassword("boss"),
     {{"auth-admin", 1, AdapterFault::kLoseStatus}}, "state auth-admin*5 unauth state", kLockedEnd, 10,
     std::string("DWOvHdd: SetMasterPassword\n") + kAuthAdminFailed, {}, {{kMaster, true}, {"boss", false}}},
    {"set master password, the login's answers lost, logout refused", Start::kLocked, SetMasterPassword("boss"),
     {{"auth-admin", 1, AdapterFault::kLoseStatus}, {"unauth", 1}}, "state auth-admin*5 unauth*5", kUnlockedEnd, 10,
     std::string("DWOvHdd: SetMasterPassword\n") + kAuthAdminFailed + "\n" + kUnAuthFailed},
    // Logged in as master for the change: a failed change locks the drive again.
    {"set master password, change refused", Start::kLocked, SetMasterPassword("boss"), {{"change-admin", 1}},
     "state auth-admin state state change-admin*5 unauth state", kLockedEnd, 10, kChangeAdminUnknown, {},
     {{kMaster, true}}},
    {"set master password, the change's answers lost", Start::kLocked, SetMasterPassword("boss"),
     {{"change-admin", 1, AdapterFault::kLoseStatus}}, "state auth-admin state state change-admin*5 unauth state",
     kLockedEnd, 10, kChangeAdminUnknown, {}, {{"boss", true}, {kMaster, false}}},
    // Its own master login read as ended after the change: opened again with the new password.
    {"set master password, state read after the change refused", Start::kLocked, SetMasterPassword("boss"),
     {{"state", 4}}, "state auth-admin state state change-admin state auth-admin state", kUnlockedEnd, 0, "", {},
     {{"boss", true}}},
    // That login took though its answers were lost: the drive is open.
    {"set master password, the new login's answers lost", Start::kLocked, SetMasterPassword("boss"),
     {{"state", 4}, {"auth-admin", 2, AdapterFault::kLoseStatus}},
     "state auth-admin state state change-admin state auth-admin*5 state", kUnlockedEnd, 0, "", {}, {{"boss", true}}},

    // ChangePassword
    {"change user password", Start::kLocked, ChangePassword(kUser, "next"), {},
     "state auth-user state change-user unauth state auth-user state unauth state", kLockedEnd, 0, "",
     {{"next", true}, {kUser, false}}},
    {"change user password, unlocked", Start::kUnlocked, ChangePassword(kUser, "next"), {},
     "state auth-user state change-user unauth state auth-user state", kUnlockedEnd, 0, "", {{"next", true}}},
    {"change user password from the default", Start::kLocked, ChangePassword("", "next"), {},
     "state auth-user state change-user unauth state auth-user state unauth state", kLockedEnd, 0, "",
     {{"next", true}}},
    {"change user password, new empty", Start::kLocked, ChangePassword(kUser, ""), {}, "", kLockedEnd, 21, kShort},
    {"change user password, wrong old", Start::kLocked, ChangePassword("nope", "next"), {},
     "state auth-user state unauth state", kLockedEnd, 20, kUserLocked, {{kUser, true}, {"next", false}}},
    // The first login took, but its state read was lost: locked again before the failure.
    {"change user password, the first login's state read lost", Start::kLocked, ChangePassword(kUser, "next"),
     {{"state", 2, AdapterFault::kLoseStatus}}, "state auth-user state unauth state", kLockedEnd, 20, kUserLocked,
     {{kUser, true}, {"next", false}}},
    {"change user password, the first login's answers lost", Start::kLocked, ChangePassword(kUser, "next"),
     {{"auth-user", 1, AdapterFault::kLoseStatus}}, "state auth-user*5 unauth state", kLockedEnd, 11,
     kAuthUserFailed, {{kUser, true}, {"next", false}}},
    {"change user password, wrong old, unlocked", Start::kUnlocked, ChangePassword("nope", "next"), {},
     "state auth-user state", kLockedEnd, 20, kUserLocked, {{kUser, true}}},
    {"change user password, login refused", Start::kLocked, ChangePassword(kUser, "next"), {{"auth-user", 1}},
     "state auth-user*5 unauth state", kLockedEnd, 11, kAuthUserFailed},
    {"change user password, change refused", Start::kLocked, ChangePassword(kUser, "next"), {{"change-user", 1}},
     "state auth-user state change-user*5 unauth state", kLockedEnd, 9, kChangeUserUnknown, {{kUser, true}}},
    {"change user password, the change's answers lost", Start::kLocked, ChangePassword(kUser, "next"),
     {{"change-user", 1, AdapterFault::kLoseStatus}}, "state auth-user state change-user*5 unauth state", kLockedEnd,
     9, kChangeUserUnknown, {{"next", true}}},
    {"change user password, first logout refused", Start::kLocked, ChangePassword(kUser, "next"), {{"unauth", 1}},
     "state auth-user state change-user unauth*5", kUnlockedEnd, 12, kUnAuthFailed, {{"next", true}}},
    {"change user password, second login refused", Start::kLocked, ChangePassword(kUser, "next"),
     {{"auth-user", 2}}, "state auth-user state change-user unauth state auth-user*5 unauth state", kLockedEnd, 11,
     kAuthUserFailed, {{"next", true}}},
    // The adapter took the login with the new password and lost every answer: locked again.
    {"change user password, second login's answers lost", Start::kLocked, ChangePassword(kUser, "next"),
     {{"auth-user", 2, AdapterFault::kLoseStatus}},
     "state auth-user state change-user unauth state auth-user*5 unauth state", kLockedEnd, 11, kAuthUserFailed,
     {{"next", true}, {kUser, false}}},
    // Failing part-way leaves the drive as the last step did: unlocked with the new password.
    {"change user password, last logout refused", Start::kLocked, ChangePassword(kUser, "next"), {{"unauth", 2}},
     "state auth-user state change-user unauth state auth-user state unauth*5", kUnlockedEnd, 12, kUnAuthFailed,
     {{"next", true}}},

    // ChangeMasterPassword
    {"change master password", Start::kLocked, ChangeMasterPassword(kMaster, "boss"), {},
     "state auth-admin state state change-admin unauth state", kLockedEnd, 0, "", {},
     {{"boss", true}, {kMaster, false}}},
    {"change master password, unlocked", Start::kUnlocked, ChangeMasterPassword(kMaster, "boss"), {},
     "state change-admin state", kUnlockedEnd, 0, "", {}, {{"boss", true}, {kMaster, false}}},
    {"change master password, new too long", Start::kLocked, ChangeMasterPassword(kMaster, k128), {}, "", kLockedEnd,
     22, kLong},
    {"change master password, wrong old", Start::kLocked, ChangeMasterPassword("nope", "boss"), {},
     "state auth-admin state state unauth state", kLockedEnd, 20, kWrong, {}, {{kMaster, true}, {"boss", false}}},
    // Unlocked, the wrong old password goes to the adapter, which answers the change as done
    // but ends the login. Whose login it was the adapter does not tell, so the drive is not
    // opened as master: the change is reported failed, perhaps in force.
    {"change master password, wrong old, unlocked", Start::kUnlocked, ChangeMasterPassword("nope", "boss"), {},
     "state change-admin state", kLockedEnd, 10, kChangeAdminUnknown, {}, {{kMaster, true}, {"boss", false}}},
    // The adapter took the change and lost its answer; the change sent again no longer matches
    // and ends the user's login. A user login never becomes a master one.
    {"change master password, unlocked, the change's first answer lost", Start::kUnlocked,
     ChangeMasterPassword(kMaster, "boss"), {{"change-admin", 1, AdapterFault::kLoseStatus, 1}},
     "state change-admin*2 state", kLockedEnd, 10, kChangeAdminUnknown, {}, {{"boss", true}, {kMaster, false}}},
    {"change master password, login refused", Start::kLocked, ChangeMasterPassword(kMaster, "boss"),
     {{"auth-admin", 1}}, "state auth-admin*5 state unauth state", kLockedEnd, 11, kAuthAdminFailed},
    // The adapter took the login and lost every answer, or the login's state read was lost: the
    // drive is open, so the change goes on and the drive is locked again. The change was made:
    // no failure of the login is reported.
    {"change master password, the login's answers lost", Start::kLocked, ChangeMasterPassword(kMaster, "boss"),
     {{"auth-admin", 1, AdapterFault::kLoseStatus}}, "state auth-admin*5 state change-admin unauth state",
     kLockedEnd, 0, "", {}, {{"boss", true}, {kMaster, false}}},
    {"change master password, the login's state read lost", Start::kLocked, ChangeMasterPassword(kMaster, "boss"),
     {{"state", 2, AdapterFault::kLoseStatus}}, "state auth-admin state state change-admin unauth state", kLockedEnd, 0,
     "", {}, {{"boss", true}, {kMaster, false}}},
    {"change master password, the login's answers lost, change refused", Start::kLocked,
     ChangeMasterPassword(kMaster, "boss"), {{"auth-admin", 1, AdapterFault::kLoseStatus}, {"change-admin", 1}},
     "state auth-admin*5 state change-admin*5 unauth state", kLockedEnd, 10, kChangeAdminUnknown, {},
     {{kMaster, true}}},
    // The change's answers lost: the caller is told the new password may be in force, and it is.
    {"change master password, the change's answers lost", Start::kLocked, ChangeMasterPassword(kMaster, "boss"),
     {{"change-admin", 1, AdapterFault::kLoseStatus}}, "state auth-admin state state change-admin*5 unauth state",
     kLockedEnd, 10, kChangeAdminUnknown, {}, {{"boss", true}, {kMaster, false}}},
    // The login's answers lost and the read after it refused: read as locked, the change stops,
    // and the drive, open as master, is locked again.
    {"change master password, the login's answers lost, state read refused", Start::kLocked,
     ChangeMasterPassword(kMaster, "boss"), {{"auth-admin", 1, AdapterFault::kLoseStatus}, {"state", 2}},
     "state auth-admin*5 state unauth state", kLockedEnd, 11, kAuthAdminFailed, {}, {{kMaster, true}, {"boss", false}}},
    // The login opened the drive but the next read fails: read as locked, the change stops, and
    // that is a failure; the drive is locked again.
    {"change master password, state read before the change refused", Start::kLocked,
     ChangeMasterPassword(kMaster, "boss"), {{"state", 3}}, "state auth-admin state state unauth state", kLockedEnd,
     20, kWrong, {}, {{kMaster, true}, {"boss", false}}},
    {"change master password, change refused", Start::kLocked, ChangeMasterPassword(kMaster, "boss"),
     {{"change-admin", 1}}, "state auth-admin state state change-admin*5 unauth state", kLockedEnd, 10,
     kChangeAdminUnknown, {}, {{kMaster, true}}},
    // The change's failure stays the answer; the failed logout goes below it.
    {"change master password, change and the logout after it refused", Start::kLocked,
     ChangeMasterPassword(kMaster, "boss"), {{"change-admin", 1}, {"unauth", 1}},
     "state auth-admin state state change-admin*5 unauth*5", kUnlockedEnd, 10,
     kChangeAdminUnknown + "\n" + kUnAuthFailed, {}, {{kMaster, true}}},
    {"change master password, change refused, unlocked", Start::kUnlocked, ChangeMasterPassword(kMaster, "boss"),
     {{"change-admin", 1}}, "state change-admin*5", kUnlockedEnd, 10, kChangeAdminUnknown, {}, {{kMaster, true}}},
    {"change master password, logout refused", Start::kLocked, ChangeMasterPassword(kMaster, "boss"),
     {{"unauth", 1}}, "state auth-admin state state change-admin unauth*5", kUnlockedEnd, 12, kUnAuthFailed, {},
     {{"boss", true}}},
    // Unreadable after the change, the drive is left open as the user had it.
    {"change master password, unlocked, state read after the change refused", Start::kUnlocked,
     ChangeMasterPassword(kMaster, "boss"), {{"state", 2}}, "state change-admin state", kUnlockedEnd, 10,
     kChangeAdminUnknown, {}, {{"boss", true}}},

    // MPChangeUP
    {"master sets the user password", Start::kLocked, MPChangeUP(kMaster, "given"), {},
     "state auth-admin state state remove-user add-user unauth state auth-user state unauth state", kLockedEnd, 0,
     "", {{"given", true}, {kUser, false}}},
    {"master sets the user password, unlocked", Start::kUnlocked, MPChangeUP(kMaster, "given"), {},
     "state unauth state state auth-admin state state remove-user add-user unauth state auth-user state",
     kUnlockedEnd, 0, "", {{"given", true}, {kUser, false}}},
    {"master sets the user password, empty", Start::kLocked, MPChangeUP(kMaster, ""), {}, "", kLockedEnd, 21, kShort},
    // The adapter takes remove-user without a credential: the master login before it keeps a
    // wrong master password from removing the user password.
    {"master sets the user password, wrong master", Start::kLocked, MPChangeUP("nope", "given"), {},
     "state auth-admin state state unauth state", kLockedEnd, 20, kWrong, {{kUser, true}, {"given", false}}},
    {"master sets the user password, wrong master, unlocked", Start::kUnlocked, MPChangeUP("nope", "given"), {},
     "state unauth state state auth-admin state state unauth state", kLockedEnd, 20, kWrong,
     {{kUser, true}, {"given", false}}},
    // The master login opened the drive but the next read fails: the sequence stops and locks it.
    {"master sets the user password, state read after the master login refused", Start::kLocked,
     MPChangeUP(kMaster, "given"), {{"state", 3}}, "state auth-admin state state unauth state", kLockedEnd, 20,
     kWrong, {{kUser, true}, {"given", false}}},
    {"master sets the user password, the master login's answers lost, state read refused", Start::kLocked,
     MPChangeUP(kMaster, "given"), {{"auth-admin", 1, AdapterFault::kLoseStatus}, {"state", 2}},
     "state auth-admin*5 state unauth state", kLockedEnd, 11, kAuthAdminFailed, {{kUser, true}, {"given", false}}},
    {"master sets the user password, first logout refused", Start::kUnlocked, MPChangeUP(kMaster, "given"),
     {{"unauth", 1}}, "state unauth*5 state", kUnlockedEnd, 12, kUnAuthFailed, {{kUser, true}}},
    // The adapter logged out and lost every answer: the drive is locked, so the sequence goes on.
    {"master sets the user password, unlocked, the logout's answers lost", Start::kUnlocked,
     MPChangeUP(kMaster, "given"), {{"unauth", 1, AdapterFault::kLoseStatus}},
     "state unauth*5 state auth-admin state state remove-user add-user unauth state auth-user state", kUnlockedEnd, 0,
     "", {{"given", true}, {kUser, false}}},
    {"master sets the user password, master login refused", Start::kLocked, MPChangeUP(kMaster, "given"),
     {{"auth-admin", 1}}, "state auth-admin*5 state unauth state", kLockedEnd, 11, kAuthAdminFailed,
     {{kUser, true}}},
    // The adapter took the master login and lost every answer: the drive is open, so the user
    // password is set and the drive is locked again.
    {"master sets the user password, the master login's answers lost", Start::kLocked, MPChangeUP(kMaster, "given"),
     {{"auth-admin", 1, AdapterFault::kLoseStatus}},
     "state auth-admin*5 state remove-user add-user unauth state auth-user state unauth state", kLockedEnd, 0, "",
     {{"given", true}, {kUser, false}}},
    {"master sets the user password, remove refused", Start::kLocked, MPChangeUP(kMaster, "given"),
     {{"remove-user", 1}}, "state auth-admin state state remove-user*5 unauth state", kLockedEnd, 13,
     "DWOvHdd: MPChangeUP: RemoveUserPassword failed\nDWOvHdd: MPChangeUP: the user password may be removed",
     {{kUser, true}}},
    {"master sets the user password, add refused", Start::kLocked, MPChangeUP(kMaster, "given"), {{"add-user", 1}},
     "state auth-admin state state remove-user add-user*5 unauth state", kLockedEnd, 13,
     "DWOvHdd: MPChangeUP: AddUserPassword failed\nDWOvHdd: MPChangeUP: the new password may be in force",
     {{kUser, false}, {"given", false}}},
    {"master sets the user password, logout refused", Start::kLocked, MPChangeUP(kMaster, "given"), {{"unauth", 1}},
     "state auth-admin state state remove-user add-user unauth*5", kUnlockedEnd, 12, kUnAuthFailed,
     {{"given", true}}},
    {"master sets the user password, user login refused", Start::kLocked, MPChangeUP(kMaster, "given"),
     {{"auth-user", 1}}, "state auth-admin state state remove-user add-user unauth state auth-user*5 unauth state",
     kLockedEnd, 11, kAuthUserFailed, {{"given", true}}},
    // The adapter took the user login and lost every answer: the drive that began locked is locked again.
    {"master sets the user password, the user login's answers lost", Start::kLocked, MPChangeUP(kMaster, "given"),
     {{"auth-user", 1, AdapterFault::kLoseStatus}},
     "state auth-admin state state remove-user add-user unauth state auth-user*5 unauth state", kLockedEnd, 11,
     kAuthUserFailed, {{"given", true}, {kUser, false}}},
    {"master sets the user password, unlocked, the user login's answers lost", Start::kUnlocked,
     MPChangeUP(kMaster, "given"), {{"auth-user", 1, AdapterFault::kLoseStatus}},
     "state unauth state state auth-admin state state remove-user add-user unauth state auth-user*5", kUnlockedEnd, 11,
     kAuthUserFailed, {{"given", true}}},
    {"master sets the user password, last logout refused", Start::kLocked, MPChangeUP(kMaster, "given"),
     {{"unauth", 2}}, "state auth-admin state state remove-user add-user unauth state auth-user state unauth*5",
     kUnlockedEnd, 12, kUnAuthFailed, {{"given", true}}},

    // CleanAndSetMasterPassword: the drive ends locked whatever the user-password steps did.
    {"clean and set the master password", Start::kLocked, Clean("boss"), {},
     "auth-init remove-user add-user unauth state", kLockedEnd, 0, "", {{kUser, true}},
     {{"boss", true}, {kMaster, false}}},
    {"clean and set the master password, unlocked", Start::kUnlocked, Clean("boss"), {},
     "auth-init remove-user add-user unauth state", kLockedEnd, 0, "", {{kUser, true}}, {{"boss", true}}},
    {"clean and set the master password, empty", Start::kLocked, Clean(""), {}, "", kLockedEnd, 21, kShort},
    // Every stop after auth-init ends with a logout.
    {"clean and set the master password, init refused", Start::kUnlocked, Clean("boss"), {{"auth-init", 1}},
     "auth-init*5 unauth state", kLockedEnd, 2, kInitUnknown, {}, {{kMaster, true}}},
    {"clean and set the master password, the init's answers lost", Start::kLocked, Clean("boss"),
     {{"auth-init", 1, AdapterFault::kLoseStatus}}, "auth-init*5 unauth state", kLockedEnd, 2, kInitUnknown, {},
     {{"boss", true}}},
    {"clean and set the master password, init and logout refused", Start::kLocked, Clean("boss"),
     {{"auth-init", 1}, {"unauth", 1}}, "auth-init*5 unauth*5", kLockedEnd, 2,
     kInitUnknown + "\n" + kUnAuthFailed},
    // The user-password steps are traced, not tested: the drive ends locked and the status ok.
    {"clean and set the master password, remove refused", Start::kLocked, Clean("boss"), {{"remove-user", 1}},
     "auth-init remove-user*5 add-user unauth state", kLockedEnd, 0, "", {}, {{"boss", true}}},
    {"clean and set the master password, the remove's answers lost", Start::kLocked, Clean("boss"),
     {{"remove-user", 1, AdapterFault::kLoseStatus}}, "auth-init remove-user*5 add-user unauth state", kLockedEnd, 0,
     "", {{kUser, true}}, {{"boss", true}}},
    {"clean and set the master password, add refused", Start::kUnlocked, Clean("boss"), {{"add-user", 1}},
     "auth-init remove-user add-user*5 unauth state", kLockedEnd, 0, "", {{kUser, false}}, {{"boss", true}}},
    {"clean and set the master password, the add's answers lost", Start::kLocked, Clean("boss"),
     {{"add-user", 1, AdapterFault::kLoseStatus}}, "auth-init remove-user add-user*5 unauth state", kLockedEnd, 0, "",
     {{kUser, true}}, {{"boss", true}}},
    {"clean and set the master password, remove and add refused", Start::kLocked, Clean("boss"),
     {{"remove-user", 1}, {"add-user", 1}}, "auth-init remove-user*5 add-user*5 unauth state", kLockedEnd, 0, ""},
    {"clean and set the master password, logout refused", Start::kLocked, Clean("boss"), {{"unauth", 1}},
     "auth-init remove-user add-user unauth*5", kUnlockedEnd, 12, kUnAuthFailed},
    {"clean and set the master password, add and logout refused", Start::kLocked, Clean("boss"),
     {{"add-user", 1}, {"unauth", 1}}, "auth-init remove-user add-user*5 unauth*5", kUnlockedEnd, 12, kUnAuthFailed},

    // ResetToFactoryDefault
    {"factory reset", Start::kOther, Reset(), {}, "auth-init remove-user add-user unauth state", kLockedEnd, 0, "",
     {{kUser, true}}, {{kMaster, true}}},
    {"factory reset, unlocked", Start::kUnlocked, Reset(), {}, "auth-init remove-user add-user unauth state",
     kLockedEnd, 0, "", {{kUser, true}}, {{kMaster, true}}},
    {"factory reset, add refused", Start::kOther, Reset(), {{"add-user", 1}},
     "auth-init remove-user add-user*5 unauth state", kLockedEnd, 0, "", {{kUser, false}}, {{kMaster, true}}},
    {"factory reset, the init's answers lost", Start::kOther, Reset(), {{"auth-init", 1, AdapterFault::kLoseStatus}},
     "auth-init*5 unauth state", kLockedEnd, 2, kInitUnknown, {}, {{kMaster, true}}},
};

// A locked adapter whose passwords are not the factory ones.
emulator::disk::AdapterState OtherPasswords()
{
    emulator::disk::AdapterState state;
    const std::string master = "othermaster" + std::string(1, disktest::kSuffix), user = "otheruser";
    state.admin = emulator::disk::Sha256({reinterpret_cast<const std::uint8_t*>(master.data()), master.size()});
    state.user = emulator::disk::Sha256({reinterpret_cast<const std::uint8_t*>(user.data()), user.size()});
    return state;
}

TEST(Passwords, SequencesStepByStep)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        WrapperRig rig(row.start == Start::kOther ? std::optional(OtherPasswords()) : std::nullopt);
        if (row.start == Start::kUnlocked) {
            ASSERT_EQ(Take(rig.wrapper->Login(kUser.data(), Len(kUser))).code, 0);
        }
        for (const Fault& f : row.faults) Arm(rig, f);
        rig.adapter.log.clear();
        const Outcome o = Take(row.call(*rig.wrapper));
        EXPECT_EQ(o, (Outcome{row.code, row.message}));
        EXPECT_EQ(Names(rig.adapter.log), Expand(row.commands));
        EXPECT_EQ(rig.adapter.model.Unlocked(), row.endUnlocked);
        Take(rig.wrapper->Logout(false));
        for (const auto& [password, opens] : row.users) {
            EXPECT_EQ(Opens(rig, password, false), opens) << password;
        }
        for (const auto& [password, opens] : row.masters) {
            EXPECT_EQ(Opens(rig, password, true), opens) << password;
        }
    }
}

TEST(Passwords, NoSessionFailsWithoutTraffic)
{
    disktest::FakeContext ctx;
    disktest::FakeAdapter& adapter = ctx.devices->AddAdapter("SER1", 'G', 'H');
    disk::DeviceWrapperOvHdd fresh(ctx.context);
    EXPECT_EQ(Take(fresh.ResetToFactoryDefault()),
              (Outcome{2, "DWOvHdd: ResetToFactoryDefault: ERROR - session is not open !!!"}));
    EXPECT_EQ(Take(fresh.Login(kUser.data(), Len(kUser))),
              (Outcome{2, "DWOvHdd: Login: ERROR - session is not open !!!"}));
    // Without a session the default master login fails, and with it the whole operation.
    EXPECT_EQ(Take(fresh.SetMasterPassword("boss", 4)),
              (Outcome{10, "DWOvHdd: SetMasterPassword\nDWOvHdd: MPLogin: ERROR - session is not open !!!"}));
    EXPECT_EQ(adapter.written, 0u);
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
