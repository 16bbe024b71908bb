// The wrapper's password slots on the emulated 3111 drive's secure partition: from the
// drive as delivered to a master and a user, logins, the user logged in again after a
// master operation, the texts and codes of refusals, and the reset to factory state judged
// by the system's file-system tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "frame/DWLogger.h"
#include "frame/StatusCodes.h"
#include "tests/f3111/LoadedWrapper.h"
#include "tests/f3111/SessionAccess.h"
#include "tests/f3111/SessionFixture.h"
#include "tests/support/volume/VolumeOracle.h"

namespace f3111 {
namespace {

constexpr const char* kSerial = "VDX3111A00000001";
constexpr const char* kMaster = "master-pass-1";
constexpr const char* kUserPass = "user-pass-22";

class PasswordTest : public SessionFixture {
protected:
    // Lines holding the text.
    static std::size_t Count(const std::string& message, const std::string& text)
    {
        std::size_t n = 0;
        for (std::size_t at = message.find(text); at != std::string::npos; at = message.find(text, at + 1)) ++n;
        return n;
    }
    std::size_t SecureCommands()
    {
        const auto log = emu_->CommandLog(true);
        return std::count_if(log.begin(), log.end(),
                             [](const std::string& line) { return line.find(" f3") != std::string::npos; });
    }
    // The drive with master kMaster and a logged-in user kUserPass.
    void MasterAndUser()
    {
        IDWStatusPtr master = wrapper_->SetMasterPassword(kMaster, Len(kMaster));
        ASSERT_TRUE(master->IsOk()) << master->GetMessage();
        IDWStatusPtr user = wrapper_->MPChangeUP(kMaster, Len(kMaster), kUserPass, Len(kUserPass));
        ASSERT_TRUE(user->IsOk()) << user->GetMessage();
        IDWStatusPtr login = wrapper_->Login(kUserPass, Len(kUserPass));
        ASSERT_TRUE(login->IsOk()) << login->GetMessage();
    }
    bool LoggedIn() { return SessionTestAccess::LoggedIn(*wrapper_, 0); }
    int SlotUser() { return SessionTestAccess::Slot(*wrapper_, 0).handle.byUserIndex; }
    // The secure disk's partition, at 8064, passes fsck.exfat and carries the label.
    void ExpectFreshExfat(const std::string& label, const std::string& what)
    {
        const auto disk = emu_->Folder() / "lun0.img";
        ASSERT_TRUE(emu_->Dump(kSerial, "lun0", disk)) << emu_->LastError();
        const auto table = volumetest::Sfdisk(disk);
        ASSERT_TRUE(table && !table->partitions.empty()) << what;
        EXPECT_EQ(table->partitions[0].start, 8064u) << what;
        const auto partition = emu_->Folder() / "partition.img";
        ASSERT_TRUE(volumetest::ExtractRange(disk, table->partitions[0].start * 512, table->partitions[0].size * 512,
                                             partition));
        const auto fsck = volumetest::FsckExfat(partition);
        EXPECT_TRUE(fsck.Clean()) << what << "\n" << fsck.output;
        const auto dump = volumetest::DumpExfat(partition);
        ASSERT_TRUE(dump) << what;
        EXPECT_EQ(dump->label, label) << what;
    }
};

TEST_F(PasswordTest, NewPasswordsOutsideTheLimitsAreRefusedBeforeTheDrive)
{
    emu_->CommandLog(true);
    const std::string shortest(7, '1'), longest(128, '1');
    struct Case {
        const char* what;
        IDWStatusPtr status;
        int code;
    };
    Case cases[] = {
        {"set 7", wrapper_->SetPassword(shortest.c_str(), 7), udw::kPasswordTooShort},
        {"set master 128", wrapper_->SetMasterPassword(longest.c_str(), 128), udw::kPasswordTooLong},
        {"change 7", wrapper_->ChangePassword(kMaster, Len(kMaster), shortest.c_str(), 7), udw::kPasswordTooShort},
        {"change master 7", wrapper_->ChangeMasterPassword(kMaster, Len(kMaster), shortest.c_str(), 7),
         udw::kPasswordTooShort},
        {"user 128", wrapper_->MPChangeUP(kMaster, Len(kMaster), longest.c_str(), 128), udw::kPasswordTooLong},
        {"a length without bytes", wrapper_->Login(nullptr, 8), udw::kOperationFailed},
        {"old length without bytes", wrapper_->ChangePassword(nullptr, 9, kMaster, Len(kMaster)),
         udw::kOperationFailed},
    };
    for (const Case& c : cases) EXPECT_EQ(c.status->GetCode(), c.code) << c.what << ": " << c.status->GetMessage();
    EXPECT_EQ(SecureCommands(), 0u);
}

TEST_F(PasswordTest, AFirstPasswordMakesMasterAndUserAndOpensTheUsersSession)
{
    IDWStatusPtr changed = wrapper_->ChangePassword("", 0, kMaster, Len(kMaster));
    ASSERT_TRUE(changed->IsOk()) << changed->GetMessage();
    EXPECT_EQ(SlotUser(), 1) << "the user's session is open";

    // Both accounts know the new password; the factory digits no longer open the master.
    IDWStatusPtr user = wrapper_->Login(kMaster, Len(kMaster));
    EXPECT_TRUE(user->IsOk()) << user->GetMessage();
    EXPECT_TRUE(LoggedIn());
    const std::string factory = Factory();
    IDWStatusPtr oldMaster = wrapper_->MPLogin(factory.c_str(), Len(factory.c_str()));
    EXPECT_EQ(oldMaster->GetCode(), udw::kWrongPassword) << oldMaster->GetMessage();
    IDWStatusPtr master = wrapper_->MPLogin(kMaster, Len(kMaster));
    EXPECT_TRUE(master->IsOk()) << master->GetMessage();
}

// From the drive as delivered through a user to a logged-in user: the password and login
// commands each slot sends, in order (F3 op: 14 login, 17 change disk password, 18 create
// user, 19 set the user's disk password, 16 logout).
TEST_F(PasswordTest, EachStateGetsItsCommandsInOrder)
{
    const auto ops = [&] {
        std::vector<std::string> sent;
        for (const std::string& line : emu_->CommandLog(true)) {
            const auto at = line.find(" f3");
            if (at == std::string::npos) continue;
            const std::string op = line.substr(at + 5, 2);
            if (op == "14" || op == "16" || op == "17" || op == "18" || op == "19" || op == "1a" || op == "1b") {
                sent.push_back(op);
            }
        }
        return sent;
    };
    struct Case {
        const char* what;
        std::function<IDWStatusPtr()> slot;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"the first password: master changed from the digits, user created",
         [&] { return wrapper_->SetPassword(kMaster, Len(kMaster)); }, {"17", "18"}},
        {"the master sets the user's password",
         [&] { return wrapper_->MPChangeUP(kMaster, Len(kMaster), kUserPass, Len(kUserPass)); }, {"19"}},
        {"the user logs in", [&] { return wrapper_->Login(kUserPass, Len(kUserPass)); }, {"14"}},
        {"a master change ends the user's session (16, logout) and logs the user in again",
         [&] { return wrapper_->ChangeMasterPassword(kMaster, Len(kMaster), "next-master-1", 13); },
         {"16", "17", "14"}},
        {"the user changes its own password",
         [&] { return wrapper_->ChangePassword(kUserPass, Len(kUserPass), "next-user-33", 12); }, {"17"}},
    };
    emu_->CommandLog(true);
    for (const Case& c : cases) {
        IDWStatusPtr status = c.slot();
        EXPECT_TRUE(status->IsOk()) << c.what << ": " << status->GetMessage();
        EXPECT_EQ(ops(), c.sent) << c.what;
    }
    EXPECT_TRUE(LoggedIn());
    EXPECT_EQ(SlotUser(), 1);
}

// A fault armed once SetPassword has read the domain's status (the trace record of that
// read is written), to hit the n-th command after it.
struct CutInSetPassword {
    emutest::EmulatorProcess* emu = nullptr;
    emutest::Fault fault{kSerial, "scsi", "unplug"};
    bool armed = false;
};
CutInSetPassword g_cut;

void ArmAfterDomainStatus(const char* record, void*)
{
    if (g_cut.armed || std::string(record).rfind("ret=0 DOV_SS_GetDomainStatus params:", 0) != 0) return;
    g_cut.armed = g_cut.emu->Arm(g_cut.fault);
}

// SetPassword on the drive as delivered, cut between the master's change and the user's
// creation. After the domain's status, the commands are: the master's change (the device
// prepared: the INFO and the default page; the domain table; F3 00 17 and its reply), then
// the user's creation (the same three, F3 00 18 and its reply). An unplug at the change's
// reply or any command up to the creation: the drive plugged in again, a plain retry
// through a fresh wrapper (as the program makes one) succeeds. A creation the drive never
// saw puts the master's factory digits back; one whose reply alone was lost is the drive's
// word. Either way the user then logs in with the new password. A failure after the master's
// change says where the master's password was left.
TEST_F(PasswordTest, ASetPasswordCutBetweenTheMasterAndTheUserCanBeDoneAgain)
{
    struct Case {
        const char* selector;
        unsigned after;
        const char* kind;
        unsigned count;  // 0: until cleared
        const char* command;  // in the log line of the command the fault hit
        bool firstRunOk;
        std::size_t changesAfterTheCut;  // F3 00 17 sent after it: the master's change undone
        const char* master;  // the status line on the master's password, if any
    };
    const char* changed = "VE3111: Master password changed.";
    const char* setBack = "VE3111: Master password set back to the factory default.";
    const Case cases[] = {
        {"scsi", 4, "unplug", 1, " f30007", false, 0, nullptr},
        {"scsi", 5, "unplug", 1, " 0605494e464f", false, 0, changed},
        {"scsi", 6, "unplug", 1, " 06050000", false, 0, changed},
        {"scsi", 7, "unplug", 1, " f30010", false, 0, changed},
        {"scsi", 8, "unplug", 1, " f30018", false, 0, changed},
        {"cmd:f30018", 0, "timeout", 0, " f30018", false, 1, setBack},
        {"scsi", 9, "timeout", 1, " f30007", true, 0, nullptr},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.selector) + " " + c.kind + " after " + std::to_string(c.after));
        if (!first) {
            wrapper_.reset();
            SessionFixture::SetUp();  // the drive as delivered again
        }
        first = false;
        g_cut = {emu_.get(), emutest::Fault(kSerial, c.selector, c.kind, c.count).After(c.after), false};
        emu_->CommandLog(true);
        DWLogger::Instance()->SetCallback(&ArmAfterDomainStatus);
        IDWStatusPtr cut = wrapper_->SetPassword(kMaster, Len(kMaster));
        DWLogger::Instance()->SetCallback(nullptr);
        ASSERT_TRUE(g_cut.armed) << emu_->LastError();
        EXPECT_EQ(cut->IsOk(), c.firstRunOk) << cut->GetMessage();
        for (const char* line : {changed, setBack}) {
            EXPECT_EQ(Count(cut->GetMessage(), line), line == c.master ? 1u : 0u) << cut->GetMessage();
        }
        const auto log = emu_->CommandLog(true);
        const auto hit = std::find_if(log.begin(), log.end(), [](const std::string& line) {
            return line.find("-> 1167") != std::string::npos || line.find("-> 121") != std::string::npos;
        });
        ASSERT_NE(hit, log.end());
        EXPECT_NE(hit->find(c.command), std::string::npos) << *hit;
        EXPECT_EQ(static_cast<std::size_t>(std::count_if(
                      hit, log.end(), [](const std::string& line) { return line.find(" f30017") != std::string::npos; })),
                  c.changesAfterTheCut);

        wrapper_.reset();
        ASSERT_TRUE(emu_->ClearFaults(kSerial)) << emu_->LastError();
        if (std::string(c.kind) == "unplug") {
            ASSERT_TRUE(emu_->Plug(kSerial)) << emu_->LastError();
        }
        wrapper_ = NewWrapper();
        if (!c.firstRunOk) {
            IDWStatusPtr again = wrapper_->SetPassword(kMaster, Len(kMaster));
            EXPECT_TRUE(again->IsOk()) << again->GetMessage();
        }
        IDWStatusPtr login = wrapper_->Login(kMaster, Len(kMaster));
        EXPECT_TRUE(login->IsOk()) << login->GetMessage();
    }
}

// SetPassword again on a drive without a user whose master the factory digits no longer
// open: the master's change refused, the user created with the new password as master. When
// the creation fails too, the answer is the change's, its lines first and the creation's
// below; a creation the drive never saw sets the master back from the new password (left by
// a run cut short) to the factory digits, and the status says so. The drive is judged by a
// second session.
TEST_F(PasswordTest, ASetPasswordWhoseRetryFailsAnswersTheRefusedChange)
{
    const std::string factory = Factory();
    const std::string partLines = "VE3111: Wrong Password\nDeviceSDK::ChangePass: ErrCode=55\n";
    struct Case {
        const char* master;         // the master's password before
        const char* creationFault;  // armed on the user's creation, or none
        std::string below;          // the message after the change's lines
        std::string masterAfter;
    };
    const Case cases[] = {
        {"other-master-9", nullptr, "VE3111: Wrong Password\nDeviceSDK:CreateUser: ErrCode=55", "other-master-9"},
        {kMaster, "timeout", "VE3111: Master password set back to the factory default.\nVE3111: Device reported an error.\n"
                             "DeviceSDK:CreateUser: ErrCode=",
         factory},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.master);
        if (!first) {
            wrapper_.reset();
            SessionFixture::SetUp();  // the drive as delivered again
        }
        first = false;
        IDWStatusPtr prepared = wrapper_->ChangeMasterPassword(factory.c_str(), 8, c.master, Len(c.master));
        ASSERT_TRUE(prepared->IsOk()) << prepared->GetMessage();
        wrapper_.reset();
        if (c.creationFault != nullptr) {
            ASSERT_TRUE(emu_->Arm({kSerial, "cmd:f30018", c.creationFault, 0})) << emu_->LastError();
        }
        {
            LoadedWrapper library("libDWOv3111.so");
            ASSERT_TRUE(library.Loaded());
            library.Select(kDisk);
            IDWStatusPtr set = library->SetPassword(kMaster, Len(kMaster));
            EXPECT_EQ(set->GetCode(), udw::kWrongPassword) << set->GetMessage();
            const std::string message = set->GetMessage();
            EXPECT_EQ(message.substr(0, partLines.size() + c.below.size()), partLines + c.below) << message;
        }
        ASSERT_TRUE(emu_->ClearFaults(kSerial)) << emu_->LastError();
        wrapper_ = NewWrapper();
        IDWStatusPtr master = wrapper_->MPLogin(c.masterAfter.c_str(), Len(c.masterAfter.c_str()));
        EXPECT_TRUE(master->IsOk()) << master->GetMessage();
        IDWStatusPtr user = wrapper_->Login(kMaster, Len(kMaster));
        EXPECT_EQ(user->GetCode(), udw::kLoginFailed) << "no user was made: " << user->GetMessage();
    }
}

TEST_F(PasswordTest, AMasterChangeLogsTheUserInAgainEvenWhenItsOldPasswordIsWrong)
{
    MasterAndUser();
    IDWStatusPtr wrong = wrapper_->ChangeMasterPassword("not-the-master", 14, "next-master-1", 13);
    EXPECT_EQ(wrong->GetCode(), udw::kWrongPassword);
    EXPECT_EQ(Count(wrong->GetMessage(), "VE3111: Wrong Password"), 2u) << wrong->GetMessage();
    EXPECT_EQ(SlotUser(), 1);
    EXPECT_TRUE(LoggedIn());

    IDWStatusPtr changed = wrapper_->ChangeMasterPassword(kMaster, Len(kMaster), "next-master-1", 13);
    EXPECT_TRUE(changed->IsOk()) << changed->GetMessage();
    EXPECT_EQ(SlotUser(), 1);
    EXPECT_TRUE(LoggedIn());
    IDWStatusPtr master = wrapper_->MPLogin("next-master-1", 13);
    EXPECT_TRUE(master->IsOk()) << master->GetMessage();
}

TEST_F(PasswordTest, RefusalsKeepTheirOwnTexts)
{
    // No user on a drive as delivered: the master's change of the user's password fails.
    const std::string factory = Factory();
    IDWStatusPtr noUser = wrapper_->MPChangeUP(factory.c_str(), 8, kUserPass, Len(kUserPass));
    EXPECT_EQ(noUser->GetCode(), udw::kMasterChangeUserPasswordFailed);
    EXPECT_NE(std::string(noUser->GetMessage()).find("VE3111: Failed to change user password\n"), std::string::npos)
        << noUser->GetMessage();

    MasterAndUser();
    // The drive refuses an unchanged disk password as a failed change, which has no text of
    // its own: the user-password text with its full stop.
    IDWStatusPtr same = wrapper_->ChangePassword(kUserPass, Len(kUserPass), kUserPass, Len(kUserPass));
    EXPECT_EQ(same->GetCode(), udw::kChangeUserPasswordFailed) << same->GetMessage();
    EXPECT_NE(std::string(same->GetMessage()).find("VE3111: Failed to change user password.\n"), std::string::npos)
        << same->GetMessage();
    IDWStatusPtr wrongUser = wrapper_->ChangePassword("not-the-user", 12, "next-user-33", 12);
    EXPECT_EQ(wrongUser->GetCode(), udw::kWrongPassword) << wrongUser->GetMessage();
    IDWStatusPtr out = wrapper_->Logout(true);
    ASSERT_TRUE(out->IsOk()) << out->GetMessage();
    IDWStatusPtr wrongLogin = wrapper_->Login("not-the-user", 12);
    EXPECT_EQ(wrongLogin->GetCode(), udw::kWrongPassword) << wrongLogin->GetMessage();
    EXPECT_FALSE(LoggedIn());
}

// Wrong logins until the drive counts no attempt left: each reads as the wrong password,
// the last as the attempts exceeded.
TEST_F(PasswordTest, WrongLoginsEndInExceededAttempts)
{
    MasterAndUser();
    IDWStatusPtr out = wrapper_->Logout(true);
    ASSERT_TRUE(out->IsOk()) << out->GetMessage();
    int wrong = 0;
    IDWStatusPtr last;
    for (int tries = 0; tries < 32; ++tries) {
        last = wrapper_->Login("not-the-user", 12);
        if (last->GetCode() != udw::kWrongPassword) break;
        ++wrong;
    }
    EXPECT_GT(wrong, 0);
    EXPECT_EQ(last->GetCode(), udw::kAttemptsExceeded) << last->GetMessage();
    const std::string message = last->GetMessage();
    EXPECT_NE(message.find("VE3111: Exceeded number of attempts.\n"), std::string::npos) << message;
    EXPECT_NE(message.find("DeviceSDK::SS_Login: ErrCode=56"), std::string::npos) << message;
    EXPECT_FALSE(LoggedIn());
}

// A logout holds the partition's volume while the domain locks, unless forced: one that
// cannot hold it (another program has the volume) is refused, also at a session's end, and
// the login a session takes back after a lost answer goes with the volume held too.
TEST_F(PasswordTest, ALogoutHoldsTheVolumeUnlessForced)
{
    MasterAndUser();
    const auto open = [&] { return emu_->State(kSerial)["areas"]["domain 0"]["open"] == true; };
    ASSERT_TRUE(emu_->Arm({kSerial, "volume:lock", "busy", 0})) << emu_->LastError();
    IDWStatusPtr busy = wrapper_->Logout(false);
    EXPECT_EQ(busy->GetCode(), udw::kDeviceInUse) << busy->GetMessage();
    EXPECT_TRUE(LoggedIn());
    const Outcome ended = SessionTestAccess::End(*wrapper_, 0);
    EXPECT_EQ(ended.code, udw::kDeviceInUse) << ended.message;
    EXPECT_TRUE(open()) << "logged out under the volume in use: " << ended.message;
    IDWStatusPtr forced = wrapper_->Logout(true);
    EXPECT_TRUE(forced->IsOk()) << forced->GetMessage();
    EXPECT_FALSE(LoggedIn());
    ASSERT_TRUE(emu_->ClearFaults(kSerial)) << emu_->LastError();

    ASSERT_TRUE(emu_->Arm({kSerial, "cmd:f30014", "lose-answer", 1})) << emu_->LastError();
    emu_->CommandLog(true);
    IDWStatusPtr lost = wrapper_->Login(kUserPass, Len(kUserPass));
    EXPECT_FALSE(lost->IsOk()) << lost->GetMessage();
    EXPECT_FALSE(open()) << lost->GetMessage();
    std::vector<std::string> taken;
    bool loggedIn = false;
    for (const std::string& line : emu_->CommandLog(true)) {
        if (line.find(" f30014") != std::string::npos) loggedIn = true;
        if (!loggedIn) continue;
        if (line.find("volume:lock") != std::string::npos) taken.push_back("lock");
        if (line.find("volume:dismount") != std::string::npos) taken.push_back("dismount");
        if (line.find(" f30016") != std::string::npos) taken.push_back("logout");
    }
    EXPECT_EQ(taken, (std::vector<std::string>{"lock", "dismount", "logout"})) << "the take-back after the lost login";
}

std::vector<std::string> g_logged;

void CollectLine(const char* line, void*)
{
    g_logged.emplace_back(line);
}

// A take-back holds the volume as a logout does. After logouts that went unanswered (their
// domain table unread), at an enumeration or the wrapper's end, a volume another program
// holds is not logged out under it: no logout goes to the drive, the user's session stays,
// and the log and the enumeration's status say so.
TEST_F(PasswordTest, ATakeBackLeavesASessionWhoseVolumeIsInUse)
{
    const auto open = [&] { return emu_->State(kSerial)["areas"]["domain 0"]["open"] == true; };
    const std::string left = "VE3111: Session of slot 0 left as it is: its volume is in use by another application.";
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "listed");
        if (destroy) {
            wrapper_.reset();
            wrapper_ = NewWrapper();
        }
        MasterAndUser();
        ASSERT_TRUE(emu_->Arm({kSerial, "cmd:f30010", "timeout", 0})) << emu_->LastError();
        ASSERT_TRUE(emu_->Arm({kSerial, "volume:lock", "busy", 0})) << emu_->LastError();
        emu_->CommandLog(true);
        g_logged.clear();
        DWLogger::Instance()->SetCallback(&CollectLine);
        if (destroy) {
            wrapper_.reset();
        } else {
            IDeviceList* list = nullptr;
            IDWStatusPtr listed = wrapper_->GetDeviceList(&list);
            if (list != nullptr) list->Release();
            EXPECT_EQ(listed->GetCode(), udw::kDeviceInUse) << listed->GetMessage();
            EXPECT_EQ(Count(listed->GetMessage(), "VE3111: Device is in use by another application.\n"
                                                  "DeviceSDK::DropSession: ErrCode=104"),
                      1u)
                << listed->GetMessage();
        }
        DWLogger::Instance()->SetCallback(nullptr);
        ASSERT_TRUE(emu_->ClearFaults(kSerial)) << emu_->LastError();
        std::size_t logouts = 0;
        for (const std::string& line : emu_->CommandLog(true)) logouts += line.find(" f30016") != std::string::npos;
        EXPECT_EQ(logouts, 0u) << "logged out under the volume in use";
        EXPECT_TRUE(open());
        EXPECT_EQ(std::count(g_logged.begin(), g_logged.end(), left), 1) << "not said in the log";
        ASSERT_TRUE(emu_->ResetDrive(kSerial)) << emu_->LastError();
    }
}

// Every slot is ended, also after one whose end failed (the volume in use, or the logout's
// answers lost): the hidden domain's master login of slot 2 does not stay open on the drive
// behind a failed end of slot 0, at an enumeration as at the wrapper's end, and the
// enumeration answers slot 0's failure.
TEST_F(PasswordTest, EverySessionIsEndedAfterAFailedEnd)
{
    const struct {
        const char* what;
        emutest::Fault fault;
        bool destroy;
        int code;
    } rows[] = {
        {"volume in use, listed", {kSerial, "volume:lock", "busy", 0}, false, udw::kDeviceInUse},
        {"logout answers lost, destroyed", {kSerial, "cmd:f30016", "lose-answer", 0}, true, 0},
    };
    const auto hiddenSessions = [&] {
        const nlohmann::json state = emu_->State(kSerial);
        std::size_t n = 0;
        for (const auto& s : state["model"]["sessions"]) n += s.value("domain", 0) == 255;
        return n;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (!wrapper_) wrapper_ = NewWrapper();
        IDWStatusPtr prepared = wrapper_->SetHiddenPassword(0, 0, false);  // the hidden domain's own password
        ASSERT_TRUE(prepared->IsOk()) << prepared->GetMessage();
        std::vector<unsigned char> page(512);
        IDWStatusPtr read = wrapper_->ReadHidden(page.data(), 1, 0);
        ASSERT_TRUE(read->IsOk()) << read->GetMessage();
        MasterAndUser();
        ASSERT_EQ(hiddenSessions(), 1u);
        ASSERT_TRUE(emu_->Arm(row.fault)) << emu_->LastError();
        if (row.destroy) {
            wrapper_.reset();
        } else {
            IDeviceList* list = nullptr;
            IDWStatusPtr listed = wrapper_->GetDeviceList(&list);
            if (list != nullptr) list->Release();
            EXPECT_EQ(listed->GetCode(), row.code) << listed->GetMessage();
        }
        ASSERT_TRUE(emu_->ClearFaults(kSerial)) << emu_->LastError();
        EXPECT_EQ(hiddenSessions(), 0u) << emu_->State(kSerial)["model"].dump();
        wrapper_.reset();
        ASSERT_TRUE(emu_->ResetDrive(kSerial)) << emu_->LastError();
    }
}

// A take-back whose release the drive carried out unanswered (its logout refused first) leaves
// a session that may be gone: later calls open a fresh one instead of using its handle.
TEST_F(PasswordTest, ASessionATakeBackCouldNotReleaseIsNotUsedAgain)
{
    MasterAndUser();
    IDWStatusPtr out = wrapper_->Logout(true);
    ASSERT_TRUE(out->IsOk()) << out->GetMessage();
    ASSERT_TRUE(emu_->Arm({kSerial, "cmd:f30014", "lose-answer", 1})) << emu_->LastError();
    ASSERT_TRUE(emu_->Arm({kSerial, "cmd:f30006", "lose-answer", 1})) << emu_->LastError();
    IDWStatusPtr lost = wrapper_->Login(kUserPass, Len(kUserPass));
    ASSERT_TRUE(emu_->ClearFaults(kSerial)) << emu_->LastError();
    EXPECT_FALSE(lost->IsOk());
    EXPECT_FALSE(emu_->State(kSerial)["areas"]["domain 0"].value("open", true)) << lost->GetMessage();
    for (int i = 0; i < 2; ++i) {
        IDWStatusPtr again = wrapper_->Login(kUserPass, Len(kUserPass));
        EXPECT_TRUE(again->IsOk()) << "login " << i << ": " << again->GetMessage();
    }
    IDWStatusPtr protect = wrapper_->SetWriteProtect(1);
    EXPECT_TRUE(protect->IsOk()) << protect->GetMessage();
}

TEST_F(PasswordTest, AResetOutsideTheDrivesDomainsOrWithTheFactoryDigitsIsRefused)
{
    const std::string factory = Factory();
    const auto* digits = reinterpret_cast<const unsigned char*>(factory.data());
    const auto* label = reinterpret_cast<const unsigned char*>("LABEL");
    emu_->CommandLog(true);
    struct Case {
        const char* what;
        unsigned char domain;
        const unsigned char* personal;
        unsigned int personalLength;
        const unsigned char* label;
    };
    const Case cases[] = {
        {"the personal password is the factory digits", 0, digits, 8, label},
        {"no label", 0, nullptr, 0, nullptr},
        {"a personal length without bytes", 0, nullptr, 13, label},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DOV_DD_ResetPassword(kDisk, c.domain, digits, 8, c.personal, c.personalLength, c.label, 5, 1), 10u)
            << c.what;
    }
    EXPECT_EQ(SecureCommands(), 0u) << "refused before the drive";
    // The drive has two disk domains, 0 and 1.
    EXPECT_EQ(DOV_DD_ResetPassword(kDisk, 2, digits, 8, nullptr, 0, label, 5, 1), 10u);
    EXPECT_EQ(DOV_DD_ResetPassword(kDisk, 200, digits, 8, nullptr, 0, label, 5, 1), 10u);
}

TEST_F(PasswordTest, AResetLeavesTheFactoryPasswordAndAFreshExfatVolume)
{
    MasterAndUser();
    emu_->CommandLog(true);
    IDWStatusPtr reset = wrapper_->ResetToFactoryDefault();
    ASSERT_TRUE(reset->IsOk()) << reset->GetMessage();
    // The storage reset, the master's personal password, its disk password changed from the
    // factory digits (to those digits too), the login.
    std::vector<std::string> sent;
    for (const std::string& line : emu_->CommandLog(true)) {
        const auto at = line.find(" f3");
        if (at == std::string::npos) continue;
        const std::string op = line.substr(at + 5, 2);
        if (op == "81" || op == "1b" || op == "17" || op == "14") sent.push_back(op);
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"81", "1b", "17", "14"}));

    const std::string factory = Factory();
    IDWStatusPtr master = wrapper_->MPLogin(factory.c_str(), 8);
    EXPECT_TRUE(master->IsOk()) << master->GetMessage();
    IDWStatusPtr user = wrapper_->Login(kUserPass, Len(kUserPass));
    EXPECT_FALSE(user->IsOk()) << "the user is gone";
    ExpectFreshExfat("RozazuRAZ", "the reset");
}

// The storage reset's answer lost once: the drive reset the domain, the SDK saw a failure.
// A volume domain's format then decides the reset's result; a domain without a volume keeps
// the storage reset's 63. The wrapper's slots follow the SDK's answer: a clean reset sets
// the master password afterwards.
TEST_F(PasswordTest, AStorageResetWhoseAnswerWasLostIsJudgedByTheFormatThatFollows)
{
    const std::string factory = Factory();
    const auto* digits = reinterpret_cast<const unsigned char*>(factory.data());
    std::string error;
    const auto settings = FamilySettings::FromEnvironment(&error);
    const platform::SecureBytes& personal = settings->defaultMasterPersonalPassword;
    const platform::SecureBytes& hidden = settings->hiddenDomainPassword;
    constexpr const char* kNewMaster = "clean-master-3";
    struct Case {
        const char* what;
        std::function<int()> reset;
        int code;
        const char* label;  // the fresh exFAT volume's; nullptr: none checked
    };
    const Case cases[] = {
        {"the disk domain reset by the SDK",
         [&] {
             IDWStatusPtr out = wrapper_->Logout(true);  // a reset refuses a logged-in domain
             EXPECT_TRUE(out->IsOk()) << out->GetMessage();
             return static_cast<int>(DOV_DD_ResetPassword(kDisk, 0, digits, 8, personal.data(),
                                                          static_cast<unsigned int>(personal.size()),
                                                          reinterpret_cast<const unsigned char*>("LOSTONCE"), 8, 1));
         },
         0, "LOSTONCE"},
        {"ResetToFactoryDefault", [&] { return wrapper_->ResetToFactoryDefault()->GetCode(); }, 0, "RozazuRAZ"},
        {"hidden domain 255, which has no volume",
         [&] {
             return static_cast<int>(DOV_DD_ResetPassword(kDisk, 255, hidden.data(),
                                                          static_cast<unsigned int>(hidden.size()), personal.data(),
                                                          static_cast<unsigned int>(personal.size()),
                                                          reinterpret_cast<const unsigned char*>(""), 0, 0));
         },
         63, nullptr},
        {"CleanAndSetMasterPassword",
         [&] { return wrapper_->CleanAndSetMasterPassword(kNewMaster, Len(kNewMaster))->GetCode(); }, 0,
         "RozazuRAZ"},
    };
    for (const Case& c : cases) {
        if (c.label != nullptr) {
            ASSERT_NO_FATAL_FAILURE(MasterAndUser()) << c.what;
        }
        emu_->CommandLog(true);
        ASSERT_TRUE(emu_->Arm({kSerial, "cmd:f30381", "lose-answer", 1})) << emu_->LastError();
        EXPECT_EQ(c.reset(), c.code) << c.what;
        ASSERT_TRUE(emu_->ClearFaults(kSerial)) << emu_->LastError();
        const auto log = emu_->CommandLog(true);
        EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                                [](const std::string& line) {
                                    return line.find(" f30381") != std::string::npos &&
                                           line.find("-> 121") != std::string::npos;
                                }))
            << c.what << ": the storage reset's answer was lost";
        if (c.label == nullptr) continue;
        ExpectFreshExfat(c.label, c.what);
        IDWStatusPtr user = wrapper_->Login(kUserPass, Len(kUserPass));
        EXPECT_FALSE(user->IsOk()) << c.what << ": the user is gone";
    }
    IDWStatusPtr master = wrapper_->MPLogin(kNewMaster, Len(kNewMaster));
    EXPECT_TRUE(master->IsOk()) << "the clean set the master password: " << master->GetMessage();
}

// The reset logs the master in with its new disk password (the factory digits when none is
// given) taken to its first NUL: a password with a NUL inside is set whole, and the login
// with the bytes before the NUL is refused.
TEST_F(PasswordTest, TheResetsLoginTakesTheNewPasswordToItsFirstNul)
{
    const std::string factory = Factory();
    std::string error;
    const auto settings = FamilySettings::FromEnvironment(&error);
    const platform::SecureBytes& personal = settings->defaultMasterPersonalPassword;
    const std::string withNul("reset-mas\0ter-5", 16);
    struct Case {
        const char* what;
        const std::string* disk;  // nullptr: none given
        unsigned int code;
        std::string master;  // the master's disk password afterwards
    };
    const std::string given = "reset-master-5";
    const Case cases[] = {
        {"a new disk password", &given, 0, given},
        {"none: the factory digits", nullptr, 0, factory},
        {"a NUL inside", &withNul, 54, withNul},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(MasterAndUser()) << c.what;
        IDWStatusPtr out = wrapper_->Logout(true);  // a reset refuses a logged-in domain
        ASSERT_TRUE(out->IsOk()) << out->GetMessage();
        const auto* disk = c.disk ? reinterpret_cast<const unsigned char*>(c.disk->data()) : nullptr;
        const auto diskLength = c.disk ? static_cast<unsigned int>(c.disk->size()) : 0u;
        EXPECT_EQ(DOV_DD_ResetPassword(kDisk, 0, disk, diskLength, personal.data(),
                                       static_cast<unsigned int>(personal.size()),
                                       reinterpret_cast<const unsigned char*>("RozazuRAZ"), 9, 1),
                  c.code)
            << c.what;
        IDWStatusPtr master = wrapper_->MPLogin(c.master.data(), static_cast<unsigned int>(c.master.size()));
        EXPECT_TRUE(master->IsOk()) << c.what << ": " << master->GetMessage();
        if (c.master != factory) {
            const auto length = static_cast<unsigned int>(c.master.size());
            IDWStatusPtr back = wrapper_->ChangeMasterPassword(c.master.data(), length, factory.data(), 8);
            ASSERT_TRUE(back->IsOk()) << c.what << ": " << back->GetMessage();
        }
    }
}

// FAT (fileSystemType 0) through both ways of formatting the disk domain, each with a label
// of its own (the second proves it wrote): the partition passes fsck.fat and carries the label in its root directory.
TEST_F(PasswordTest, AFatResetOrFormatLeavesACleanLabelledFatVolume)
{
    const std::string factory = Factory();
    const auto* digits = reinterpret_cast<const unsigned char*>(factory.data());
    std::string error;
    const auto settings = FamilySettings::FromEnvironment(&error);
    const platform::SecureBytes& personal = settings->defaultMasterPersonalPassword;  // as the wrapper's reset
    struct Case {
        const char* label;
        std::function<unsigned int(const unsigned char*)> format;
    };
    const Case cases[] = {
        {"RozazuRAZ",
         [&](const unsigned char* label) {
             return DOV_SS_FormatPartition(kDisk, &SessionTestAccess::Slot(*wrapper_, 0).handle, label, 9, 0);
         }},
        {"RESETFAT",
         [&](const unsigned char* label) {
             IDWStatusPtr out = wrapper_->Logout(true);  // a reset refuses a logged-in domain
             EXPECT_TRUE(out->IsOk()) << out->GetMessage();
             return DOV_DD_ResetPassword(kDisk, 0, digits, 8, personal.data(),
                                         static_cast<unsigned int>(personal.size()), label, 8, 0);
         }},
    };
    MasterAndUser();
    for (const Case& c : cases) {
        ASSERT_EQ(c.format(reinterpret_cast<const unsigned char*>(c.label)), 0u) << c.label;
        const auto disk = emu_->Folder() / "lun0.img";
        ASSERT_TRUE(emu_->Dump(kSerial, "lun0", disk)) << emu_->LastError();
        const auto table = volumetest::Sfdisk(disk);
        ASSERT_TRUE(table && !table->partitions.empty()) << c.label;
        const auto partition = emu_->Folder() / "partition.img";
        ASSERT_TRUE(volumetest::ExtractRange(disk, table->partitions[0].start * 512,
                                             table->partitions[0].size * 512, partition));
        const auto fsck = volumetest::FsckFat(partition);
        EXPECT_TRUE(fsck.Clean()) << c.label << "\n" << fsck.output;
        auto tags = volumetest::Blkid(partition);
        EXPECT_EQ(tags["TYPE"], "vfat") << c.label;
        EXPECT_EQ(tags["LABEL"], c.label);
    }
}

// Write-protection commands sent (F3 00 20), as "value selector" pairs, a command the host
// sent again after a refusal once; the log cleared.
std::vector<std::string> ProtectCommands(emutest::EmulatorProcess& emu)
{
    std::vector<std::string> sent;
    for (const std::string& line : emu.CommandLog(true)) {
        const auto at = line.find(" f30020");
        if (at == std::string::npos) continue;
        const std::string pair = line.substr(at + 7, 2) + " " + line.substr(at + 9, 2);
        if (sent.empty() || sent.back() != pair) sent.push_back(pair);
    }
    return sent;
}

TEST_F(PasswordTest, WriteProtectionIsStoredThenPutInForce)
{
    MasterAndUser();
    unsigned int writable = 7;
    IDWStatusPtr read = wrapper_->GetWriteProtect(&writable);
    ASSERT_TRUE(read->IsOk()) << read->GetMessage();
    EXPECT_EQ(writable, 1u);
    emu_->CommandLog(true);

    IDWStatusPtr on = wrapper_->SetWriteProtect(1);
    ASSERT_TRUE(on->IsOk()) << on->GetMessage();
    EXPECT_EQ(ProtectCommands(*emu_), (std::vector<std::string>{"01 00", "01 50"}));
    IDWStatusPtr again = wrapper_->SetWriteProtect(1);
    EXPECT_TRUE(again->IsOk()) << again->GetMessage();
    EXPECT_TRUE(ProtectCommands(*emu_).empty()) << "the drive holds the value already";
    read = wrapper_->GetWriteProtect(&writable);
    EXPECT_TRUE(read->IsOk()) << read->GetMessage();
    EXPECT_EQ(writable, 0u);

}

// Values other than 0 and 1 are refused (the SDK's 10) and change nothing, also those whose
// low byte is 0 or 1.
TEST_F(PasswordTest, WriteProtectionValuesOtherThanZeroAndOneAreRefused)
{
    MasterAndUser();
    struct Case {
        unsigned int value;
        bool protectedBefore;
    };
    const Case cases[] = {{2, true}, {256, true}, {257, false}};
    for (const Case& c : cases) {
        IDWStatusPtr set = wrapper_->SetWriteProtect(c.protectedBefore ? 1 : 0);
        ASSERT_TRUE(set->IsOk()) << set->GetMessage();
        emu_->CommandLog(true);
        IDWStatusPtr bad = wrapper_->SetWriteProtect(c.value);
        EXPECT_EQ(bad->GetCode(), udw::kOperationFailed) << c.value << ": " << bad->GetMessage();
        EXPECT_NE(std::string(bad->GetMessage()).find("DeviceSDK::SS_SetWriteProtect: ErrCode=10"), std::string::npos)
            << c.value << ": " << bad->GetMessage();
        EXPECT_TRUE(ProtectCommands(*emu_).empty()) << c.value;
        unsigned int writable = 7;
        IDWStatusPtr read = wrapper_->GetWriteProtect(&writable);
        ASSERT_TRUE(read->IsOk()) << read->GetMessage();
        EXPECT_EQ(writable, c.protectedBefore ? 0u : 1u) << c.value << ": the protection as it was";
    }
}

TEST_F(PasswordTest, AProtectionThatCannotBePutInForceKeepsTheStoredSetting)
{
    MasterAndUser();
    IDWStatusPtr on = wrapper_->SetWriteProtect(1);
    ASSERT_TRUE(on->IsOk()) << on->GetMessage();
    // Lifted for now, still stored: setting it again must not clear what is stored.
    Handle& handle = SessionTestAccess::Slot(*wrapper_, 0).handle;
    ASSERT_EQ(DOV_SS_DisableWriteProtect_Temporarily(kDisk, &handle, 1), 0u);
    ASSERT_TRUE(emu_->Arm({kSerial, "cmd:f300200150", "reject", 0})) << emu_->LastError();
    emu_->CommandLog(true);
    IDWStatusPtr failed = wrapper_->SetWriteProtect(1);
    EXPECT_EQ(failed->GetCode(), udw::kOperationFailed) << failed->GetMessage();
    EXPECT_EQ(ProtectCommands(*emu_), (std::vector<std::string>{"01 00", "01 50", "01 00", "00 50"}))
        << "both back as they were";
    ASSERT_TRUE(emu_->ClearFaults(kSerial));

    IDWStatusPtr off = wrapper_->SetWriteProtect(0);
    EXPECT_TRUE(off->IsOk()) << off->GetMessage();
    EXPECT_EQ(ProtectCommands(*emu_), (std::vector<std::string>{"00 00", "00 50"})) << "the setting was still on";
}

// From a protection lifted for now while its setting stays stored, a lift whose setting
// command is refused or never answered leaves the setting on: the partition reads writable
// all the same, which must not pass for a lift done. The drive is judged after a power
// cycle, when the stored setting is in force again.
TEST_F(PasswordTest, ALiftThatLeavesTheSettingStoredIsNoSuccess)
{
    MasterAndUser();
    struct Case {
        const char* what;
        emutest::Fault fault;
    };
    const Case cases[] = {
        {"the setting refused", {kSerial, "cmd:f300200000", "reject", 0}},
        {"the setting unanswered", {kSerial, "cmd:f30007", "timeout", 1}},
    };
    for (const Case& c : cases) {
        IDWStatusPtr on = wrapper_->SetWriteProtect(1);
        ASSERT_TRUE(on->IsOk()) << c.what << ": " << on->GetMessage();
        ASSERT_EQ(DOV_SS_DisableWriteProtect_Temporarily(kDisk, &SessionTestAccess::Slot(*wrapper_, 0).handle, 1), 0u);
        ASSERT_TRUE(emu_->Arm(c.fault)) << emu_->LastError();
        IDWStatusPtr off = wrapper_->SetWriteProtect(0);
        ASSERT_TRUE(emu_->ClearFaults(kSerial)) << emu_->LastError();
        EXPECT_EQ(off->GetCode(), udw::kOperationFailed) << c.what << ": " << off->GetMessage();
        EXPECT_NE(std::string(off->GetMessage()).find("the write protection may have changed"), std::string::npos)
            << c.what << ": " << off->GetMessage();

        wrapper_.reset();
        ASSERT_TRUE(emu_->Unplug(kSerial)) << emu_->LastError();
        ASSERT_TRUE(emu_->Plug(kSerial)) << emu_->LastError();
        EXPECT_EQ(emu_->State(kSerial)["writeProtect"]["domain 0"], true) << c.what << ": the setting is still stored";
        wrapper_ = NewWrapper();
        IDWStatusPtr login = wrapper_->Login(kUserPass, Len(kUserPass));
        ASSERT_TRUE(login->IsOk()) << login->GetMessage();
    }
}

// Lifting the protection with an answer lost (the drive did the command, its reply never
// came): once, or every answer from there on. The failure is reported and the drive, asked
// afterwards, is protected as before, setting and protection in force.
TEST_F(PasswordTest, ALiftedProtectionWhoseAnswerIsLostIsPutBack)
{
    MasterAndUser();
    struct Case {
        const char* what;
        unsigned after;   // replies that come before the lost one
        unsigned count;   // 0: every reply from there on
        const char* pair;  // the command whose reply was lost
    };
    const Case cases[] = {
        {"the setting's answer", 0, 1, "00 00"},
        {"the protection's answer", 1, 1, "00 50"},
        {"every answer from the setting's", 0, 0, "00 00"},
        {"every answer from the protection's", 1, 0, "00 50"},
    };
    for (const Case& c : cases) {
        IDWStatusPtr on = wrapper_->SetWriteProtect(1);
        ASSERT_TRUE(on->IsOk()) << c.what << ": " << on->GetMessage();
        emu_->CommandLog(true);
        ASSERT_TRUE(emu_->Arm(emutest::Fault(kSerial, "cmd:f30007", "timeout", c.count).After(c.after)))
            << emu_->LastError();
        IDWStatusPtr off = wrapper_->SetWriteProtect(0);
        EXPECT_EQ(off->GetCode(), udw::kOperationFailed) << c.what << ": " << off->GetMessage();
        ASSERT_TRUE(emu_->ClearFaults(kSerial)) << emu_->LastError();
        std::string lastPair;
        bool hit = false;
        for (const std::string& line : emu_->CommandLog(true)) {
            const auto at = line.find(" f30020");
            if (at != std::string::npos) lastPair = line.substr(at + 7, 2) + " " + line.substr(at + 9, 2);
            if (!hit && line.find("-> 121") != std::string::npos) {
                hit = true;
                EXPECT_EQ(lastPair, c.pair) << c.what << ": " << line;
            }
        }
        EXPECT_TRUE(hit) << c.what;
        unsigned char stored = 0;
        int writable = 1;
        EXPECT_EQ(DOV_SS_GetWriteProtect(kDisk, &SessionTestAccess::Slot(*wrapper_, 0).handle, &stored, &writable), 0u);
        EXPECT_EQ(stored, 1) << c.what;
        EXPECT_EQ(writable, 0) << c.what;
    }
}

}  // namespace
}  // namespace f3111
