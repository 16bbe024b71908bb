// The disk family's wrapper through dlopen, swept with a lost answer at each command.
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

    // The starts every disk sequence is swept from.
    std::vector<sweep::StartState> Starts()
    {
        return {{"locked", nullptr},
                {"unlocked as user", [this](sweep::Run&) { return Login(User(), false).ok; }},
                {"unlocked as master", [this](sweep::Run&) { return Login(Master(), true).ok; }}};
    }

    // A new wrapper finds the drive and the user password opens it.
    std::string NextSession()
    {
        const sweep::Outcome o = Login(User(), false);
        return o.ok ? "" : "login: code " + std::to_string(o.code) + " " + o.message;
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

// A failure after the master password changed names the step that failed: the change
// itself (the new password may be in force), or a login or logout after it.
bool AdmitsMasterChange(const sweep::Outcome& o)
{
    return o.message.find("may be in force") != std::string::npos || o.code == 11 || o.code == 12 || o.code == 20;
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
    change.admitsPartialChange = AdmitsMasterChange;
    sweep::FaultSweep sweeper(rig_.Emulator(), disktest::kSerial, "hid");
    sweeper.Skip("the disk family: a lost first lock-state read counts as locked, so a change from an unlocked "
                 "drive locks it again and reports ok (less open than it began, not as asked)",
                 [](const sweep::Row& r) { return r.loss == sweep::Loss::kOnce && r.start != "locked" && r.command == 1; });
    sweeper.Skip("the disk family: a change from a user login whose answer or following state read is lost "
                 "re-opens the drive as master with the new password and reports ok",
                 [](const sweep::Row& r) {
                     return r.loss == sweep::Loss::kOnce && r.start == "unlocked as user" &&
                            (r.command == 2 || r.command == 3);
                 });
    const sweep::Tally tally = sweeper.Sweep(change, Starts());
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
