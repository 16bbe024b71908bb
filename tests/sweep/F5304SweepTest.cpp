// The fingerprint family's library through dlopen, swept with a lost answer at each command
// over pass-through and over HID: the drive password used to log in, changed and set, from
// the drive locked and logged in, with its factory password and with one of its own; a
// hidden page written, on a page never written and on one the wrapper protected before.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/sweep/F5304SweepRig.h"

namespace f5304test {
namespace {

constexpr std::size_t kPageSize = 512;  // a hidden-area page

class F5304Sweep : public F5304SweepBase, public ::testing::WithParamInterface<bool> {
protected:
    bool Hid() const override { return GetParam(); }
};

// The step that failed is named in the status: the drive may hold the new password.
bool NamesThePasswordStep(const sweep::Outcome& o)
{
    return o.message.find("fp password") != std::string::npos;
}

TEST_P(F5304Sweep, Login)
{
    sweep::Sequence login;
    login.name = "Login";
    login.run = [this](sweep::Run& run) { return Login(StartPassword(run, Factory())); };
    login.nextSession = [this](sweep::Run& run) { return NextSession({StartPassword(run, Factory())}); };
    const sweep::Tally tally = Sweeper().Sweep(login, Starts());
    EXPECT_GT(tally.commands, 0u);
}

TEST_P(F5304Sweep, ChangePassword)
{
    sweep::Sequence change;
    change.name = "ChangePassword";
    change.run = [this](sweep::Run& run) { return Change(StartPassword(run, Factory()), kNewPassword); };
    change.nextSession = [this](sweep::Run& run) { return NextSession({kNewPassword, StartPassword(run, Factory())}); };
    change.admitsPartialChange = NamesThePasswordStep;
    const sweep::Tally tally = Sweeper().Sweep(change, Starts());
    EXPECT_GT(tally.commands, 0u);
}

TEST_P(F5304Sweep, SetPassword)
{
    sweep::Sequence set;
    set.name = "SetPassword";
    set.run = [this](sweep::Run&) {
        WrapperPtr w = Selected();
        if (!w) return sweep::Outcome{false, -1, "no wrapper"};
        return Reported(w->SetPassword(kNewPassword, static_cast<unsigned>(std::strlen(kNewPassword))));
    };
    set.nextSession = [this](sweep::Run& run) { return NextSession({kNewPassword, StartPassword(run, Factory())}); };
    set.admitsPartialChange = NamesThePasswordStep;
    const sweep::Tally tally = Sweeper().Sweep(set, Starts());
    EXPECT_GT(tally.commands, 0u);
}

// Hidden page 0 written through the settings library's slot: on a page never written
// (protected with the wrapper's password first) and on one written before. Afterwards it
// reads back whole: the new bytes after a success, the old or the new ones after a failure.
TEST_P(F5304Sweep, HiddenPageWrite)
{
    using Page = std::vector<unsigned char>;
    const Page oldPage(kPageSize, 0x3C), newPage(kPageSize, 0x5A);
    const auto write = [this](const Page& page) {
        WrapperPtr w = Selected();
        if (!w) return sweep::Outcome{false, -1, "no wrapper"};
        return Reported(w->WriteHidden(page.data(), 1, 0));
    };
    const auto read = [this](Page& page) {
        WrapperPtr w = Selected();
        if (!w) return sweep::Outcome{false, -1, "no wrapper"};
        return Reported(w->ReadHidden(page.data(), 1, 0));
    };
    // What a page never written reads as, on a drive of its own before the sweep.
    ASSERT_TRUE(emulator_->ResetDrive(kDrive)) << emulator_->LastError();
    Page pristine(kPageSize);
    ASSERT_TRUE(read(pristine).ok);
    sweep::Sequence sequence;
    sequence.name = "WriteHidden";
    sequence.run = [&](sweep::Run&) { return write(newPage); };
    // A page protected on the way says so: the drive may hold its new password.
    sequence.admitsPartialChange = [](const sweep::Outcome& o) {
        return o.message.find("may now be protected") != std::string::npos;
    };
    sequence.verify = [&](sweep::Run& run, const sweep::RunResult& result) -> std::string {
        Page page(kPageSize);
        const sweep::Outcome o = read(page);
        if (!o.ok) return "the next session does not read the page: code " + std::to_string(o.code) + " " + o.message;
        const bool written = run.row.start.find("written before") != std::string::npos;
        if (page == newPage || (!result.outcome.ok && page == (written ? oldPage : pristine))) return "";
        return std::string("the page reads back neither ") + (result.outcome.ok ? "new" : "old nor new");
    };
    const std::vector<sweep::StartState> starts = {
        {"page never written", nullptr},
        {"page written before", [&](sweep::Run&) { return write(oldPage).ok; }}};
    const sweep::Tally tally = Sweeper().Sweep(sequence, starts);
    EXPECT_GT(tally.commands, 0u);
}

// An identification that opens the secure LUN, from locked, with the enrolled finger on the
// sensor: a reported failure must leave the LUN closed.
TEST_P(F5304Sweep, IdentifyOpensTheSecureLun)
{
    sweep::Sequence identify;
    identify.name = "IdentifyOpenSecureDisk";
    identify.run = [this](sweep::Run&) {
        WrapperPtr w = Selected();
        if (!w) return sweep::Outcome{false, -1, "no wrapper"};
        for (int i = 0; i < 3; ++i) emulator_->Touch(kDrive, "index-R");
        return Reported(static_cast<IDeviceWrapperOv5304&>(*w).IdentifyOpenSecureDisk(nullptr, nullptr, false));
    };
    identify.nextSession = [this](sweep::Run&) { return NextSession({Factory()}); };
    const auto enrolled = [this](sweep::Run&) {
        WrapperPtr w = Selected();
        if (!w) return false;
        for (int i = 0; i < 3; ++i) emulator_->Touch(kDrive, "index-R");
        const bool ok = Take(static_cast<IDeviceWrapperOv5304&>(*w).Enroll("index", 5, 1, nullptr, nullptr)).code == 0;
        return ok && Take(w->Logout(false)).code == 0 &&
               Take(static_cast<IDeviceWrapperOv5304&>(*w).ClearFpAuthentication()).code == 0;
    };
    sweep::FaultSweep sweeper = Sweeper();
    const sweep::Tally tally = sweeper.Sweep(identify, {{"locked, a finger enrolled", enrolled}});
    EXPECT_GT(tally.commands, 0u);
}

// A burn of a small image into the plain CD-ROM area, from locked: a reported failure must
// leave no area open.
TEST_P(F5304Sweep, BurnOpensTheCdArea)
{
    sweep::Sequence burn;
    burn.name = "BurnCdImage";
    burn.run = [this](sweep::Run&) {
        WrapperPtr w = Selected();
        if (!w) return sweep::Outcome{false, -1, "no wrapper"};
        const std::vector<unsigned char> image(4096, 0x5A);
        return Reported(w->BurnCdImage(image.data(), static_cast<unsigned>(image.size()), nullptr, 0, nullptr, nullptr));
    };
    burn.nextSession = [this](sweep::Run&) { return NextSession({Factory()}); };
    const sweep::Tally tally = Sweeper().Sweep(burn, {{"locked, factory drive", nullptr}});
    EXPECT_GT(tally.commands, 0u);
}

// The fingerprint-drive password login without opening the secure LUN: a reported failure
// must leave no rights.
TEST_P(F5304Sweep, LoginFpPassword)
{
    sweep::Sequence login;
    login.name = "LoginFpPassword";
    login.run = [this](sweep::Run&) {
        WrapperPtr w = Selected();
        if (!w) return sweep::Outcome{false, -1, "no wrapper"};
        const std::string factory = Factory();
        return Reported(static_cast<IDeviceWrapperOv5304&>(*w).LoginFpPassword(factory.c_str()));
    };
    login.nextSession = [this](sweep::Run&) { return NextSession({Factory()}); };
    const sweep::Tally tally = Sweeper().Sweep(login, {{"locked, factory drive", nullptr}});
    EXPECT_GT(tally.commands, 0u);
}

INSTANTIATE_TEST_SUITE_P(PassThroughAndHid, F5304Sweep, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Hid" : "PassThrough"; });

}  // namespace
}  // namespace f5304test
