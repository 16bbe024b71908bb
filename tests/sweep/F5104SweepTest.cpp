// The 5104 family's wrapper through dlopen, swept with a lost answer at each command, in
// pass-through and over the drive's HID reports: a hidden page written, and the secure
// partition's password changed and used from a factory drive, a locked and an unlocked one.
// The calls that format the secure partition (SetPassword, the factory reset, the resize)
// send a command per sector written: FormatSweepTest.cpp sweeps them with their runs of
// sector writes folded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sweep/F5104SweepRig.h"

namespace f5104sweep {
namespace {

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

// SetPassword from the factory drive over pass-through, one answer lost once (a sweep of the
// whole call would send a command per sector): answer 45, the first lock-state read before
// the password command (the clean-up's proof then opened domain 0 unseen); with the long
// sweeps, every answer from the start to the format and over the clean-up after it. A
// success leaves domain 0 locked and the password set; a failure leaves the drive no more
// open than it began, and a changed password said.
TEST_F(F5104Sweep, SetPasswordWithAnAnswerLost)
{
    ASSERT_TRUE(emulator_->SetVendorAccess(true)) << emulator_->LastError();
    std::vector<unsigned> commands = {45};
    if (sweep::LongSweepsWanted()) {
        ASSERT_TRUE(emulator_->ResetDrive(kSerial)) << emulator_->LastError();
        const unsigned first = emulator_->State(kSerial)["commands"].get<unsigned>();
        ASSERT_TRUE(Set(kNewPassword).ok);
        const unsigned total = emulator_->State(kSerial)["commands"].get<unsigned>() - first;
        commands.clear();
        for (unsigned n = 20; n <= 130; ++n) commands.push_back(n);
        for (unsigned n = total - 40; n <= total; ++n) commands.push_back(n);
    }
    for (const unsigned command : commands) {
        SCOPED_TRACE("answer " + std::to_string(command) + " lost once");
        ASSERT_TRUE(emulator_->ResetDrive(kSerial)) << emulator_->LastError();
        const nlohmann::json before = emulator_->State(kSerial);
        ASSERT_TRUE(emulator_->Arm(emutest::Fault(kSerial, "cmd", "lose-answer", 1).After(command - 1)))
            << emulator_->LastError();
        const sweep::Outcome set = Set(kNewPassword);
        ASSERT_TRUE(emulator_->ClearFaults(kSerial)) << emulator_->LastError();
        const nlohmann::json after = emulator_->State(kSerial);
        if (set.ok) {
            EXPECT_FALSE(after["areas"]["domain 0"].value("open", true));
            EXPECT_FALSE(after["passwords"][kSecurePartition].is_null());
            continue;
        }
        for (const auto& [name, area] : after["areas"].items()) {
            const bool was = before["areas"].contains(name) && before["areas"][name].value("open", false);
            EXPECT_TRUE(!area.value("open", false) || was) << name << " left open, code " << set.code;
        }
        EXPECT_TRUE(after["passwords"] == before["passwords"] || SaysTheNewPasswordMayBeInForce(set)) << set.message;
    }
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
    // The CD-ROM unlock (FF 41, answer 60) is answered; every answer from its relock (63) on
    // is lost, so no later proof, and no lock of the partition back, can be made.
    sweeper.Skip("the 5104 burn with every answer lost from the relock after the CD-ROM unlock on: the CD-ROM "
                 "partition is left unlocked behind the failure",
                 [](const sweep::Row& r) { return r.loss == sweep::Loss::kFromOn && r.command >= 63; });
    const sweep::Tally tally = sweeper.Sweep(burn, {{"factory drive", nullptr}});
    EXPECT_GT(tally.commands, 0u);
}

}  // namespace
}  // namespace f5104sweep
