// The library through dlopen as the program uses it, against the emulated adapter: its
// fixed answers, identity, mount points, the device list in its two phases, and password
// and login sequences from a locked and an unlocked start, each with the final lock state,
// code, message and the adapter's commands.
#include <gtest/gtest.h>

#include <functional>

#include "tests/disk/LibraryRig.h"

namespace {

using disktest::LibraryRig;
using disktest::Outcome;
using disktest::Take;
using Commands = std::vector<std::string>;

// Joins the letters of each item into one string, so "MN" stands for one device with two letters
// and a comparison checks the order of items as well as of letters. A null list gives an empty
// vector, so the caller's comparison fails instead of the loop crashing.
std::vector<std::string> List(IDeviceWrapper& w)
{
    IDeviceList* list = nullptr;
    EXPECT_EQ(Take(w.GetDeviceList(&list)).code, 0);
    std::vector<std::string> entries;
    for (unsigned i = 0; list && i < list->GetCount(); ++i) {
        std::string letters;
        for (unsigned j = 0; j < list->GetItem(i)->GetLetterCount(); ++j) letters += list->GetItem(i)->GetLetter(j);
        entries.push_back(letters);
    }
    // The caller owns the list it was handed and gives it back through Release. The letters were
    // copied into strings before that, so nothing returned here points into it.
    if (list) list->Release();
    return entries;
}

// The length goes in as the capacity, 8, and comes back as the number of characters filled in.
// Building the string from that length keeps an embedded terminator, so a wrong count shows up as
// a mismatch even when the visible text is right.
std::string MountPoint(IDeviceWrapper& w, bool secure)
{
    char buffer[8] = {};
    unsigned length = sizeof buffer;
    EXPECT_EQ(Take(secure ? w.GetSecurityMountPoint(buffer, &length) : w.GetPublicMountPoint(buffer, &length)).code, 0);
    return std::string(buffer, length);
}

// Calls a one-password method through a member pointer, passing the size explicitly. The string
// only has to live for the call, which lets callers pass temporaries such as User().
IDWStatusPtr With(IDeviceWrapper& w, IDWStatusPtr (IDeviceWrapper::*slot)(const char*, unsigned), const std::string& p)
{
    return (w.*slot)(p.data(), static_cast<unsigned>(p.size()));
}

// The overload for methods that take two passwords. The signature of the slot picks between the
// two, so With(w, &W::Login, u) and With(w, &W::ChangePassword, u, "next") need no casts.
IDWStatusPtr With(IDeviceWrapper& w, IDWStatusPtr (IDeviceWrapper::*slot)(const char*, unsigned, const char*, unsigned),
                  const std::string& a, const std::string& b)
{
    return (w.*slot)(a.data(), static_cast<unsigned>(a.size()), b.data(), static_cast<unsigned>(b.size()));
}

class DiskLibrary : public ::testing::Test {
protected:
    // The passwords come from the rig's settings rather than from literals, so the tests log in
    // with the same values that the settings name as defaults.
    std::string User() const { return rig_.Setting("default_user_password"); }
    std::string Master() const { return rig_.Setting("default_master_password"); }

    // GoogleTest builds a new fixture object for each test, so a rig is shared by the rows of one
    // test but not between tests.
    LibraryRig rig_;
};

TEST_F(DiskLibrary, IdentityMountPointsAndTheListInTwoPhases)
{
    auto w = rig_.Create();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->GetControllerType(), 3);
    EXPECT_EQ(Take(w->Initialize(nullptr)).code, 0);
    // The two calls are alike but their answers differ: the first gives one letter for each drive,
    // the second gives both, with the public letter in front. Swapping or dropping a call breaks
    // these expectations.
    EXPECT_EQ(List(*w), (std::vector<std::string>{"N", "P"}));  // the secure letters first
    EXPECT_EQ(List(*w), (std::vector<std::string>{"MN", "OP"}));
    // Either letter selects a drive: 'P' is the secure letter of the second one and 'M' the public
    // letter of the first. The serial read after each call shows that the selection really moved.
    EXPECT_EQ(Take(w->SetActiveDevice('P')).code, 0);
    EXPECT_STREQ(w->GetSerial(), disktest::kSecondSerial);
    EXPECT_EQ(Take(w->SetActiveDevice('M')).code, 0);
    EXPECT_STREQ(w->GetSerial(), disktest::kSerial);
    EXPECT_EQ(w->GetActiveDriveLetter(), 'M');
    // The explicit length 3 matters on the expected side too: the string is the letter, the colon
    // and the terminator, and a plain literal would stop before the terminator.
    EXPECT_EQ(MountPoint(*w, false), std::string("M:\0", 3));
    EXPECT_EQ(MountPoint(*w, true), std::string("N:\0", 3));
    EXPECT_EQ(w->GetVendorId(), 0x5C2E);
    EXPECT_EQ(w->GetProductId(), 0x6000);
    EXPECT_STREQ(w->GetVendorName(), "Orvanta");
    EXPECT_STREQ(w->GetProductName(), "Vardex Disk");
    EXPECT_STREQ(w->GetFirmwareVersion(), "n/a");
    // An unknown letter does not leave the earlier choice in place: after this refusal the active
    // letter is '\0', no longer 'M'.
    EXPECT_EQ(Take(w->SetActiveDevice('Q')),
              (Outcome{2, "DWOvHdd: SetActiveDevice: Device with this letter not recognized"}));
    EXPECT_EQ(w->GetActiveDriveLetter(), '\0');
}

// One scenario: the lock state to start from, the call, and what must be seen afterwards. The
// commands are compared as a whole and in order, so an extra, missing or moved command fails the
// row.
struct Row {
    const char* name;
    bool startUnlocked;
    // Each call receives both default passwords and uses the one it needs, so the table can be
    // written without access to the fixture.
    std::function<IDWStatusPtr(IDeviceWrapper&, const std::string& user, const std::string& master)> call;
    Outcome outcome;
    bool endUnlocked;
    Commands commands;
};

TEST_F(DiskLibrary, PasswordAndLoginSequences)
{
    using W = IDeviceWrapper;
    // A wrong password ends with the drive locked even when it began unlocked, hence the closing
    // "unauth". The empty password is refused with no command sent at all. Changing the user
    // password logs in twice: once before "change-user", and once more after the drive has been
    // locked again.
    const Row rows[] = {
        {"login",
         false,
         [](W& w, auto& u, auto&) { return With(w, &W::Login, u); },
         {0, ""},
         true,
         {"auth-user", "auth-state"}},
        {"login, wrong",
         false,
         [](W& w, auto&, auto&) { return With(w, &W::Login, "wrong"); },
         {20, "DWOvHdd: Login: device locked"},
         false,
         {"auth-user refused", "auth-state", "unauth"}},
        {"login, wrong, unlocked",
         true,
         [](W& w, auto&, auto&) { return With(w, &W::Login, "wrong"); },
         {20, "DWOvHdd: Login: device locked"},
         false,
         {"auth-user refused", "auth-state", "unauth"}},
        {"login, too short",
         false,
         [](W& w, auto&, auto&) { return With(w, &W::Login, ""); },
         {21, "DWHDD: Input password too short.\nExpected minimum password length = 1"},
         false,
         {}},
        {"master login",
         false,
         [](W& w, auto&, auto& m) { return With(w, &W::MPLogin, m); },
         {0, ""},
         true,
         {"auth-admin", "auth-state"}},
        {"master login, wrong, unlocked",
         true,
         [](W& w, auto&, auto&) { return With(w, &W::MPLogin, "wrong"); },
         {20, "DWOvHdd: Wrong password"},
         false,
         {"auth-admin refused", "auth-state", "unauth"}},
        {"logout", true, [](W& w, auto&, auto&) { return w.Logout(false); }, {0, ""}, false, {"unauth", "auth-state"}},
        {"set master password, unlocked",
         true,
         [](W& w, auto&, auto&) { return With(w, &W::SetMasterPassword, "boss"); },
         {24, "DWOvHdd: SetMasterPassword: device in use"},
         true,
         {"auth-state"}},
        {"change user password",
         false,
         [](W& w, auto& u, auto&) { return With(w, &W::ChangePassword, u, "next"); },
         {0, ""},
         false,
         {"auth-state", "auth-user", "auth-state", "change-user", "unauth", "auth-state", "auth-user", "auth-state",
          "unauth", "auth-state"}},
        {"change master password",
         false,
         [](W& w, auto&, auto& m) { return With(w, &W::ChangeMasterPassword, m, "boss"); },
         {0, ""},
         false,
         {"auth-state", "auth-admin", "auth-state", "auth-state", "change-admin", "unauth", "auth-state"}},
        {"master sets the user password",
         false,
         [](W& w, auto&, auto& m) { return With(w, &W::MPChangeUP, m, "given"); },
         {0, ""},
         false,
         {"auth-state", "auth-admin", "auth-state", "auth-state", "remove-user", "add-user", "unauth", "auth-state",
          "auth-user", "auth-state", "unauth", "auth-state"}},
        {"master sets the user password, wrong master",
         false,
         [](W& w, auto&, auto&) { return With(w, &W::MPChangeUP, "wrong", "given"); },
         {20, "DWOvHdd: Wrong password"},
         false,
         {"auth-state", "auth-admin refused", "auth-state", "auth-state", "unauth", "auth-state"}},
        {"factory reset, unlocked",
         true,
         [](W& w, auto&, auto&) { return w.ResetToFactoryDefault(); },
         {0, ""},
         false,
         {"auth-init", "remove-user", "add-user", "unauth", "auth-state"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto w = rig_.Open();
        // The unlocked start is reached by an ordinary user login through the same wrapper, and
        // its commands are thrown away below.
        if (row.startUnlocked) {
            ASSERT_EQ(Take(With(*w, &W::Login, User())).code, 0);
        }
        // A row that starts in the wrong lock state proves nothing. ASSERT leaves the whole test
        // here, so later rows do not run, whereas the EXPECT checks below let the loop go on.
        ASSERT_EQ(rig_.Unlocked(), row.startUnlocked);
        // Empties the log after the setup. Otherwise an unlocked row would also show the commands
        // of its own login.
        rig_.TakeLog();
        EXPECT_EQ(Take(row.call(*w, User(), Master())), row.outcome);
        EXPECT_EQ(rig_.AdapterCommands(), row.commands);
        EXPECT_EQ(rig_.Unlocked(), row.endUnlocked);
        Take(w->ResetToFactoryDefault());  // the next row starts from the factory passwords, locked
    }
}

// The adapter takes the master login of a sequence and loses every answer to it: the lock
// state read after the login says the drive is open, so the sequence goes on and the drive
// ends locked, as it began; the change was made, so the login's failure is not the answer.
TEST_F(DiskLibrary, LostAnswersToTheMasterLoginOfASequence)
{
    using W = IDeviceWrapper;
    // One master login whose answers are all lost appears in the log as five equal commands,
    // because the login is repeated.
    const Commands lostLogin(5, "auth-admin");
    // Builds a full expected log from what follows the login. With {"unauth", "auth-state"} the
    // result has 1 + 5 + 2 = 8 commands: the first state read, the five logins and the two given.
    const auto then = [&](Commands rest) {
        Commands all{"auth-state"};
        all.insert(all.end(), lostLogin.begin(), lostLogin.end());
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    // The first two rows reach their change command and answer 0. In the last, no "change-admin"
    // is sent, so nothing was changed and the failed login is what gets reported.
    const Row rows[] = {
        {"change master password",
         false,
         [](W& w, auto&, auto& m) { return With(w, &W::ChangeMasterPassword, m, "boss"); },
         {0, ""},
         false,
         then({"auth-state", "change-admin", "unauth", "auth-state"})},
        {"master sets the user password",
         false,
         [](W& w, auto&, auto& m) { return With(w, &W::MPChangeUP, m, "given"); },
         {0, ""},
         false,
         then({"auth-state", "remove-user", "add-user", "unauth", "auth-state", "auth-user", "auth-state", "unauth",
               "auth-state"})},
        {"set master password",
         false,
         [](W& w, auto&, auto&) { return With(w, &W::SetMasterPassword, "boss"); },
         {10, "DWOvHdd: SetMasterPassword\nDWOvHdd: MPLogin: DoAuthAdmin failed"},
         false,
         then({"unauth", "auth-state"})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto w = rig_.Open();
        // Armed only once the wrapper is open, so opening it is not disturbed and the fault meets
        // the commands of the row.
        ASSERT_TRUE(rig_.Emulator().Arm(emutest::Fault(disktest::kSerial, "hid:write", "lose-status:3054", 10)));
        rig_.TakeLog();
        EXPECT_EQ(Take(row.call(*w, User(), Master())), row.outcome);
        EXPECT_EQ(rig_.AdapterCommands(), row.commands);
        EXPECT_EQ(rig_.Unlocked(), row.endUnlocked);
        // The fault is cleared before the reset, which talks to the same adapter and has to work
        // for the next row to begin with the factory passwords.
        ASSERT_TRUE(rig_.Emulator().ClearFaults(disktest::kSerial));
        Take(w->ResetToFactoryDefault());
    }
}

// A lost answer at one command of a sequence from a locked drive, as the fault table plays it
// on that command's header reports. A sequence that reports a failure leaves the drive locked
// (seen over a session of the test's own); a change the drive made is not reported as a
// failure, and one whose outcome is unknown says the new password may be in force.
TEST_F(DiskLibrary, LostAnswersLeaveTheDriveNoMoreOpen)
{
    using W = IDeviceWrapper;
    // There are no lock flags here as in Row, since each case has to start and end locked. Instead
    // a case says which command loses its answers and which master password works afterwards.
    struct Case {
        const char* name;
        const char* command;  // client and index, hex
        unsigned count;       // the commands whose answers are lost
        unsigned after;       // the commands that pass first
        std::function<IDWStatusPtr(W&, const std::string& user, const std::string& master)> call;
        Outcome outcome;
        Commands commands;
        std::string masterAfter = {};  // the master password in force afterwards; empty: the factory one
    };
    // These two build the long expected logs. In the case that loses the answers to the master
    // password change, 5 + 4 + 2 = 11 commands result: the first "change-admin" is carried out,
    // and its four repeats are refused, as the old password no longer holds.
    const auto times = [](unsigned n, const std::string& command) { return Commands(n, command); };
    const auto join = [](std::initializer_list<Commands> parts) {
        Commands all;
        for (const Commands& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // Setting the master password after a clean and the factory reset fail with this same text.
    // They differ in the password left in force: "boss" for the first, the factory one for the
    // reset, which therefore leaves masterAfter empty.
    const std::string initFailed = "DWOvHdd: CleanAndSetMasterPassword: DoAuthInit failed\n"
                                   "DWOvHdd: CleanAndSetMasterPassword: the new password may be in force";
    // The fields count and after pick out a single command among equal ones. In the user password
    // change, 1 and 1 let the first "auth-state" through and lose the answer to the second, the
    // one that follows the login.
    const Case cases[] = {
        {"login, the auth's answers lost", "3055", 5, 0, [](W& w, auto& u, auto&) { return With(w, &W::Login, u); },
         {11, "DWOvHdd: Login: DoAuthUser failed"}, join({times(5, "auth-user"), {"unauth"}})},
        {"master login, its state read lost", "3040", 1, 0,
         [](W& w, auto&, auto& m) { return With(w, &W::MPLogin, m); }, {20, "DWOvHdd: Wrong password"},
         {"auth-admin", "auth-state", "unauth"}},
        {"change user password, the first login's state read lost", "3040", 1, 1,
         [](W& w, auto& u, auto&) { return With(w, &W::ChangePassword, u, "next"); },
         {20, "DWOvHdd: Login: device locked"}, {"auth-state", "auth-user", "auth-state", "unauth", "auth-state"}},
        {"change master password, the change's answers lost", "3056", 5, 0,
         [](W& w, auto&, auto& m) { return With(w, &W::ChangeMasterPassword, m, "boss"); },
         {10,
          "DWOvHdd: ChangeMasterPassword: ChangePasswordAdmin failed\n"
          "DWOvHdd: ChangeMasterPassword: the new password may be in force"},
         join({{"auth-state", "auth-admin", "auth-state", "auth-state", "change-admin"},
               times(4, "change-admin refused"), {"unauth", "auth-state"}}),
         "boss"},
        {"clean and set the master password, the init's answers lost", "3001", 5, 0,
         [](W& w, auto&, auto&) { return With(w, &W::CleanAndSetMasterPassword, "boss"); }, {2, initFailed},
         join({times(5, "auth-init"), {"unauth", "auth-state"}}), "boss"},
        {"factory reset, the init's answers lost", "3001", 5, 0,
         [](W& w, auto&, auto&) { return w.ResetToFactoryDefault(); }, {2, initFailed},
         join({times(5, "auth-init"), {"unauth", "auth-state"}})},
        {"clean and set the master password, the remove's answers lost", "3053", 5, 0,
         [](W& w, auto&, auto&) { return With(w, &W::CleanAndSetMasterPassword, "boss"); }, {0, ""},
         join({{"auth-init"}, times(5, "remove-user"), {"add-user", "unauth", "auth-state"}}), "boss"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = rig_.Open();
        // The check for a locked drive after the call would mean little if an earlier case had
        // left it open, so this stops the test at once.
        ASSERT_FALSE(rig_.Unlocked());
        // The filter names one command: "3055" gives "cmd:e5003055". The other commands of the
        // sequence keep their answers, so the expected log shows how the sequence reacts to that
        // single loss.
        emutest::Fault fault(disktest::kSerial, std::string("cmd:e500") + c.command, "lose-status", c.count);
        ASSERT_TRUE(rig_.Emulator().Arm(fault.After(c.after))) << rig_.Emulator().LastError();
        rig_.TakeLog();
        EXPECT_EQ(Take(c.call(*w, User(), Master())), c.outcome);
        EXPECT_EQ(rig_.AdapterCommands(), c.commands);
        // This has to be looked at before the master login further down, which unlocks the drive.
        EXPECT_FALSE(rig_.Unlocked());
        ASSERT_TRUE(rig_.Emulator().ClearFaults(disktest::kSerial));
        // Logging in with the expected master password settles what an uncertain answer leaves
        // open. Where the message says the new password may be in force, this shows which one is.
        const std::string master = c.masterAfter.empty() ? Master() : c.masterAfter;
        EXPECT_EQ(Take(With(*w, &W::MPLogin, master)).code, 0);
        // Puts the factory passwords back, which matters most after the cases that leave "boss" in
        // force, and locks the drive again.
        Take(w->ResetToFactoryDefault());
    }
}

// Faults armed for many reports and then cleared leave nothing behind in the adapter: a
// master password change that follows runs untouched.
TEST_F(DiskLibrary, ClearedFaultsLeaveNothingArmed)
{
    using W = IDeviceWrapper;
    auto w = rig_.Open();
    ASSERT_TRUE(rig_.Emulator().Arm(emutest::Fault(disktest::kSerial, "hid:write", "lose-status:3054", 10)));
    EXPECT_EQ(Take(With(*w, &W::Login, User())).code, 0);
    EXPECT_EQ(Take(w->Logout(false)).code, 0);
    // Clearing comes before the change, whose master login would show up several times in the log
    // if answers to it were still being lost.
    ASSERT_TRUE(rig_.Emulator().ClearFaults(disktest::kSerial));
    rig_.TakeLog();
    EXPECT_EQ(Take(With(*w, &W::ChangeMasterPassword, Master(), "boss")), (Outcome{0, ""}));
    // The same seven commands as for this change without a fault in the table above, with
    // "auth-admin" sent just once.
    EXPECT_EQ(rig_.AdapterCommands(),
              (Commands{"auth-state", "auth-admin", "auth-state", "auth-state", "change-admin", "unauth", "auth-state"}));
    EXPECT_FALSE(rig_.Unlocked());
    EXPECT_EQ(Take(With(*w, &W::MPLogin, "boss")).code, 0);
    Take(w->ResetToFactoryDefault());
}

// Linux keeps one entry in /proc/self/task for each thread of the process, so counting the entries
// counts the threads. The iterator allows a single pass, so each call opens the directory anew.
std::size_t Threads()
{
    const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<std::size_t>(std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks)));
}

TEST_F(DiskLibrary, LeavesNoThreadAndUnloads)
{
    // Taken after the fixture has built its rig, so threads that already exist count on both sides
    // and only those started by the wrapper make a difference.
    const std::size_t before = Threads();
    {
        auto w = rig_.Open();
        Take(w->Login(User().data(), static_cast<unsigned>(User().size())));
        EXPECT_GT(Threads(), before);  // the wrapper's worker
    }
    // The wrapper was destroyed at the end of the block. Equality right afterwards requires its
    // worker to have ended by then, not merely to have been told to stop.
    EXPECT_EQ(Threads(), before);
    // Comes after the wrapper is gone, because the wrapper's code lives in the library being
    // closed.
    EXPECT_TRUE(rig_.CloseLibrary());
}

}  // namespace
