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
}  // namespace f5104sweep
