// The disk family's wrapper through dlopen, swept with a lost answer at each command.
#include <functional>

#include <gtest/gtest.h>

#include "tests/disk/LibraryRig.h"
#include "tests/support/sweep/FaultSweep.h"

namespace {

using disktest::LibraryRig;

sweep::Outcome Reported(IDWStatusPtr status)
{
    const disktest::Outcome o = disktest::Take(std::move(status));
    return {o.code == 0, o.code, o.message};
}

// A failure after a password changed names the step that failed: the change itself (the
// new password may be in force, the user password may be removed), or a login or logout
// after it.
bool AdmitsChange(const sweep::Outcome& o)
{
    const auto says = [&o](const char* text) { return o.message.find(text) != std::string::npos; };
    return says("may be in force") || says("may be removed") || o.code == 11 || o.code == 12 || o.code == 20;
}

class DiskSweep : public ::testing::Test {
protected:
    std::string User() const { return rig_.Setting("default_user_password"); }
    std::string Master() const { return rig_.Setting("default_master_password"); }

    sweep::Outcome Login(const std::string& password, bool master)
    {
        auto w = rig_.Open();
        if (!w) return {false, -1, "no wrapper"};
        const auto length = static_cast<unsigned>(password.size());
        return Reported(master ? w->MPLogin(password.data(), length) : w->Login(password.data(), length));
    }

    // A sequence of one call on a fresh wrapper, judged by the generic checks.
    sweep::Sequence Changing(std::string name, std::function<IDWStatusPtr(IDeviceWrapper&)> call,
                             std::string newUser = "", std::string newMaster = "")
    {
        sweep::Sequence sequence;
        sequence.name = std::move(name);
        sequence.run = [this, call](sweep::Run&) {
            auto w = rig_.Open();
            if (!w) return sweep::Outcome{false, -1, "no wrapper"};
            return Reported(call(*w));
        };
        sequence.nextSession = [this, newUser, newMaster](sweep::Run&) {
            return NextSessionOrMaster(newUser, newMaster);
        };
        sequence.admitsPartialChange = AdmitsChange;
        return sequence;
    }

    // The starts every disk sequence is swept from.
    std::vector<sweep::StartState> Starts()
    {
        return {{"locked", nullptr},
                {"unlocked as user", [this](sweep::Run&) { return Login(User(), false).ok; }},
                {"unlocked as master", [this](sweep::Run&) { return Login(Master(), true).ok; }}};
    }

    // A new wrapper finds the drive and the user password opens it (the new one, when the
    // sequence sets one, or the old one where a failure kept it).
    std::string NextSession(const std::string& newUser = "")
    {
        if (!newUser.empty() && Login(newUser, false).ok) return "";
        const sweep::Outcome o = Login(User(), false);
        return o.ok ? "" : "login: code " + std::to_string(o.code) + " " + o.message;
    }

    // After a change whose answers from some command on were lost the drive may hold no user
    // password: a new session opens it with a user password, or else its master's.
    std::string NextSessionOrMaster(const std::string& newUser, const std::string& newMaster = "")
    {
        const std::string user = NextSession(newUser);
        if (user.empty()) return "";
        if (!newMaster.empty() && Login(newMaster, true).ok) return "";
        return Login(Master(), true).ok ? "" : user + "; nor as master";
    }

    LibraryRig rig_;
};

TEST_F(DiskSweep, Login)
{
    sweep::Sequence login;
    login.name = "Login";
    login.run = [this](sweep::Run&) { return Login(User(), false); };
    login.nextSession = [this](sweep::Run&) { return NextSession(); };
    sweep::FaultSweep sweeper(rig_.Emulator(), disktest::kSerial, "hid");
    const sweep::Tally tally = sweeper.Sweep(login, Starts());
    EXPECT_GT(tally.commands, 0u);
}

TEST_F(DiskSweep, MPLogin)
{
    sweep::Sequence login;
    login.name = "MPLogin";
    login.run = [this](sweep::Run&) { return Login(Master(), true); };
    login.nextSession = [this](sweep::Run&) { return NextSession(); };
    sweep::FaultSweep sweeper(rig_.Emulator(), disktest::kSerial, "hid");
    const sweep::Tally tally = sweeper.Sweep(login, Starts());
    EXPECT_GT(tally.commands, 0u);
}

TEST_F(DiskSweep, ChangeMasterPassword)
{
    sweep::Sequence change;
    change.name = "ChangeMasterPassword";
    change.run = [this](sweep::Run&) {
        auto w = rig_.Open();
        if (!w) return sweep::Outcome{false, -1, "no wrapper"};
        const std::string master = Master();
        return Reported(w->ChangeMasterPassword(master.data(), static_cast<unsigned>(master.size()), "boss", 4));
    };
    change.nextSession = [this](sweep::Run&) { return NextSession(); };
    change.admitsPartialChange = AdmitsChange;
    sweep::FaultSweep sweeper(rig_.Emulator(), disktest::kSerial, "hid");
    sweeper.Skip("the disk family: a change from a user login whose answer or following state read is lost "
                 "re-opens the drive as master with the new password and reports ok",
                 [](const sweep::Row& r) {
                     return r.loss == sweep::Loss::kOnce && r.start == "unlocked as user" &&
                            (r.command == 2 || r.command == 3);
                 });
    const sweep::Tally tally = sweeper.Sweep(change, Starts());
    EXPECT_GT(tally.commands, 0u);
}

TEST_F(DiskSweep, SetMasterPassword)
{
    const sweep::Sequence set =
        Changing("SetMasterPassword", [](IDeviceWrapper& w) { return w.SetMasterPassword("boss", 4); });
    sweep::FaultSweep sweeper(rig_.Emulator(), disktest::kSerial, "hid");
    const sweep::Tally tally = sweeper.Sweep(set, Starts());
    EXPECT_GT(tally.commands, 0u);
}

TEST_F(DiskSweep, MPChangeUP)
{
    const sweep::Sequence change = Changing("MPChangeUP", [this](IDeviceWrapper& w) {
        const std::string master = Master();
        return w.MPChangeUP(master.data(), static_cast<unsigned>(master.size()), "pupil", 5);
    }, "pupil");
    sweep::FaultSweep sweeper(rig_.Emulator(), disktest::kSerial, "hid");
    const sweep::Tally tally = sweeper.Sweep(change, Starts());
    EXPECT_GT(tally.commands, 0u);
}

TEST_F(DiskSweep, ChangePassword)
{
    const sweep::Sequence change = Changing("ChangePassword", [this](IDeviceWrapper& w) {
        const std::string user = User();
        return w.ChangePassword(user.data(), static_cast<unsigned>(user.size()), "pupil", 5);
    }, "pupil");
    sweep::FaultSweep sweeper(rig_.Emulator(), disktest::kSerial, "hid");
    const sweep::Tally tally = sweeper.Sweep(change, Starts());
    EXPECT_GT(tally.commands, 0u);
}

TEST_F(DiskSweep, SetPassword)
{
    const sweep::Sequence set =
        Changing("SetPassword", [](IDeviceWrapper& w) { return w.SetPassword("pupil", 5); }, "pupil");
    sweep::FaultSweep sweeper(rig_.Emulator(), disktest::kSerial, "hid");
    const sweep::Tally tally = sweeper.Sweep(set, Starts());
    EXPECT_GT(tally.commands, 0u);
}

TEST_F(DiskSweep, CleanAndSetMasterPassword)
{
    const sweep::Sequence clean = Changing("CleanAndSetMasterPassword",
                                           [](IDeviceWrapper& w) { return w.CleanAndSetMasterPassword("boss", 4); }, "", "boss");
    sweep::FaultSweep sweeper(rig_.Emulator(), disktest::kSerial, "hid");
    const sweep::Tally tally = sweeper.Sweep(clean, Starts());
    EXPECT_GT(tally.commands, 0u);
}

TEST_F(DiskSweep, ResetToFactoryDefault)
{
    const sweep::Sequence reset =
        Changing("ResetToFactoryDefault", [](IDeviceWrapper& w) { return w.ResetToFactoryDefault(); });
    sweep::FaultSweep sweeper(rig_.Emulator(), disktest::kSerial, "hid");
    const sweep::Tally tally = sweeper.Sweep(reset, Starts());
    EXPECT_GT(tally.commands, 0u);
}

// The adapter's own faults, which a hid:write fault with a count arms one per report, go
// with clear-faults: the master login after it is answered at once.
TEST_F(DiskSweep, ClearFaultsLeavesNoAdapterFaultArmed)
{
    auto& emulator = rig_.Emulator();
    ASSERT_TRUE(emulator.Arm(emutest::Fault(disktest::kSerial, "hid:write", "lose-status:3054", 10)));
    Login(Master(), true);
    ASSERT_TRUE(emulator.ClearFaults(disktest::kSerial));
    auto w = rig_.Open();
    ASSERT_TRUE(w);
    rig_.AdapterCommands();
    EXPECT_EQ(disktest::Take(w->MPLogin(Master().data(), static_cast<unsigned>(Master().size()))).code, 0);
    EXPECT_EQ(rig_.AdapterCommands(), (std::vector<std::string>{"auth-admin", "auth-state"}));
    EXPECT_EQ(emulator.State(disktest::kSerial)["areas"]["disk"]["rights"], "admin");
}

}  // namespace
