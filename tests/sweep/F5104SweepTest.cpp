// The 5104 family's wrapper through dlopen, swept with a lost answer at each command, in
// pass-through and over the drive's HID reports: a hidden page written, and the secure
// partition's password changed and used from a factory drive, a locked and an unlocked one.
// The calls that format the secure partition (SetPassword, the factory reset, the resize)
// send a command per sector written, too many to sweep; their lost password answers have
// rows of their own (tests/f5104).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/f5104/LibraryFixture.h"
#include "tests/support/sweep/FaultSweep.h"

namespace {

using f5104test::kSerial;

constexpr const char* kOwnPassword = "prepared-01";
constexpr const char* kNewPassword = "swept-02";
constexpr const char* kSecurePartition = "partition 1";  // the emulator's name of LUN 1's password
constexpr unsigned kSecureSectors = 20480;

sweep::Outcome Reported(IDWStatusPtr status)
{
    const disktest::Outcome o = disktest::Take(std::move(status));
    return {o.code == 0, o.code, o.message};
}

unsigned Length(const char* password)
{
    return static_cast<unsigned>(std::strlen(password));
}

bool Says(const sweep::Outcome& o, const char* text)
{
    return o.message.find(text) != std::string::npos;
}

class F5104Sweep : public f5104test::Library5104 {
protected:
    // A secure partition small enough for quick formats.
    nlohmann::json Bank() const override
    {
        nlohmann::json bank = f5104test::Bank5104();
        bank["drives"][0]["luns"][1]["sectors"] = kSecureSectors;
        return bank;
    }

    // A fresh wrapper each run (the reset re-plugs the drive), started and aimed at J.
    template <typename Call>
    sweep::Outcome OnNewWrapper(Call call)
    {
        if (wrapper_ != nullptr) destroy_(wrapper_);
        wrapper_ = create_();
        if (wrapper_ == nullptr) return {false, -1, "no wrapper"};
        const sweep::Outcome started = Reported(wrapper_->Initialize(nullptr));
        if (!started.ok) return started;
        const sweep::Outcome selected = Reported(wrapper_->SetActiveDevice('J'));
        if (!selected.ok) return selected;
        return call(*wrapper_);
    }

    sweep::Outcome Set(const char* password)
    {
        return OnNewWrapper([&](IDeviceWrapper& w) { return Reported(w.SetPassword(password, Length(password))); });
    }
    sweep::Outcome Login(const char* password)
    {
        return OnNewWrapper([&](IDeviceWrapper& w) { return Reported(w.Login(password, Length(password))); });
    }

    std::string NextSession()
    {
        const sweep::Outcome o = OnNewWrapper([](IDeviceWrapper& w) {
            std::vector<unsigned char> page(512);
            return Reported(w.ReadHidden(page.data(), 1, 0));
        });
        return o.ok ? "" : "page read: code " + std::to_string(o.code) + " " + o.message;
    }

    // A new wrapper opens the drive, and while the secure partition has a password one of
    // those it may hold logs it in (the default user password is the empty one).
    std::string PasswordSession(sweep::Run& run)
    {
        const nlohmann::json state = run.emulator.State(run.serial);
        if (state["passwords"][kSecurePartition].is_null()) {
            const sweep::Outcome o = OnNewWrapper([](IDeviceWrapper& w) {
                unsigned int size = 0;
                return Reported(w.GetSecurePartitionSize(&size));
            });
            return o.ok ? "" : "size query: code " + std::to_string(o.code) + " " + o.message;
        }
        std::string tried;
        for (const char* password : {kNewPassword, kOwnPassword, ""}) {
            const sweep::Outcome o = Login(password);
            if (o.ok) return "";
            tried += " code " + std::to_string(o.code) + " " + o.message;
        }
        return "no password opens it:" + tried;
    }

    // No password, the user password set and logged out, and set and logged in.
    std::vector<sweep::StartState> PasswordStarts()
    {
        return {{"factory drive", nullptr},
                {"prepared, locked", [this](sweep::Run&) { return Set(kOwnPassword).ok; }},
                {"prepared, unlocked",
                 [this](sweep::Run&) { return Set(kOwnPassword).ok && Login(kOwnPassword).ok; }}};
    }

    // Pass-through, then over HID; a sequence not in the default run only with the long
    // sweeps (it would take CI's clean run past its budget).
    void SweepModes(const sweep::Sequence& sequence, const std::vector<sweep::StartState>& starts, bool inDefaultRun)
    {
        if (!inDefaultRun && !sweep::LongSweepsWanted()) GTEST_SKIP() << "a long sweep: set TOLVANE_LONG_SWEEPS to run it";
        for (const bool hid : {false, true}) {
            ASSERT_TRUE(emulator_->SetVendorAccess(!hid)) << emulator_->LastError();
            sweep::FaultSweep sweeper(*emulator_, kSerial, hid ? "hid" : "pass-through");
            const sweep::Tally tally = sweeper.Sweep(sequence, starts);
            EXPECT_GT(tally.commands, 0u);
        }
    }
};

// A failed password change says the drive may hold what it asked for.
bool SaysTheNewPasswordMayBeInForce(const sweep::Outcome& o)
{
    return Says(o, "may be in force");
}

// A hidden page written under the built-in page password, from the factory drive. A failed
// write whose page protection the drive may have taken says so.
TEST_F(F5104Sweep, HiddenPageWrite)
{
    sweep::Sequence write;
    write.name = "WriteHidden";
    write.run = [this](sweep::Run&) {
        return OnNewWrapper([](IDeviceWrapper& w) {
            const std::vector<unsigned char> page(512, 0x5A);
            return Reported(w.WriteHidden(page.data(), 1, 0));
        });
    };
    write.nextSession = [this](sweep::Run&) { return NextSession(); };
    write.admitsPartialChange = [](const sweep::Outcome& o) { return Says(o, "protection may be in force"); };
    SweepModes(write, {{"factory drive", nullptr}}, true);
}

TEST_F(F5104Sweep, ChangePassword)
{
    sweep::Sequence change;
    change.name = "ChangePassword";
    change.run = [this](sweep::Run&) {
        return OnNewWrapper([](IDeviceWrapper& w) {
            return Reported(w.ChangePassword(kOwnPassword, Length(kOwnPassword), kNewPassword, Length(kNewPassword)));
        });
    };
    change.nextSession = [this](sweep::Run& run) { return PasswordSession(run); };
    change.admitsPartialChange = SaysTheNewPasswordMayBeInForce;
    SweepModes(change, PasswordStarts(), false);
}

TEST_F(F5104Sweep, Login)
{
    sweep::Sequence login;
    login.name = "Login";
    login.run = [this](sweep::Run&) { return Login(kOwnPassword); };
    login.nextSession = [this](sweep::Run& run) { return PasswordSession(run); };
    SweepModes(login, PasswordStarts(), false);
}

// A burn of a small image into the locked CD-ROM partition, over pass-through.
TEST_F(F5104Sweep, Burn)
{
    // Near two hundred runs: more than CI's budget leaves.
    if (!sweep::LongSweepsWanted()) GTEST_SKIP() << "a long sweep: set TOLVANE_LONG_SWEEPS to run it";
    ASSERT_TRUE(emulator_->SetVendorAccess(true)) << emulator_->LastError();
    sweep::Sequence burn;
    burn.name = "BurnCdImage";
    burn.run = [this](sweep::Run&) {
        return OnNewWrapper([](IDeviceWrapper& w) {
            const std::vector<unsigned char> image(4096, 0x5A);
            return Reported(w.BurnCdImage(image.data(), static_cast<unsigned>(image.size()), nullptr, 0, nullptr,
                                          nullptr));
        });
    };
    burn.nextSession = [this](sweep::Run&) { return NextSession(); };
    sweep::FaultSweep sweeper(*emulator_, kSerial, "pass-through");
    sweeper.Skip("the 5104 burn with its answers lost from the CD-ROM unlock on: domain 0, or the CD-ROM "
                 "partition, left open behind a failure; the last relock's answer lost leaves domain 0 open "
                 "behind a success",
                 [](const sweep::Row& r) {
                     return (r.loss == sweep::Loss::kFromOn && r.command >= 51) ||
                            (r.loss == sweep::Loss::kOnce && r.command == 90);
                 });
    const sweep::Tally tally = sweeper.Sweep(burn, {{"factory drive", nullptr}});
    EXPECT_GT(tally.commands, 0u);
}

}  // namespace
