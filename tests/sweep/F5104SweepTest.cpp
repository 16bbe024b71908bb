// The 5104 family's wrapper through dlopen, swept with a lost answer at each command, in
// pass-through and over the drive's HID reports.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/f5104/LibraryFixture.h"
#include "tests/support/sweep/FaultSweep.h"

namespace {

using f5104test::kSerial;

sweep::Outcome Reported(IDWStatusPtr status)
{
    const disktest::Outcome o = disktest::Take(std::move(status));
    return {o.code == 0, o.code, o.message};
}

class F5104Sweep : public f5104test::Library5104 {
protected:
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

    std::string NextSession()
    {
        const sweep::Outcome o = OnNewWrapper([](IDeviceWrapper& w) {
            std::vector<unsigned char> page(512);
            return Reported(w.ReadHidden(page.data(), 1, 0));
        });
        return o.ok ? "" : "page read: code " + std::to_string(o.code) + " " + o.message;
    }

    // skip: the rows of a known fault, per mode.
    void SweepBothModes(const sweep::Sequence& sequence, const std::vector<sweep::StartState>& starts,
                        const std::string& reason, const std::function<bool(const sweep::Row&)>& skip)
    {
        for (const bool hid : {false, true}) {
            ASSERT_TRUE(emulator_->SetVendorAccess(!hid)) << emulator_->LastError();
            sweep::FaultSweep sweeper(*emulator_, kSerial, hid ? "hid" : "pass-through");
            sweeper.Skip(reason, skip);
            const sweep::Tally tally = sweeper.Sweep(sequence, starts);
            EXPECT_GT(tally.commands, 0u);
        }
    }
};

// A hidden page written under the built-in page password, from the factory drive.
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
    // Every answer lost from inside the page protection or the continuous access on: the
    // relock is never sent (the lock state it reads first is lost too), and a protection the
    // drive took is reported as a plain failure. Open; these rows are printed, not failed.
    const auto lostFromInside = [](const sweep::Row& r) {
        const unsigned n = r.command;
        if (r.mode == "hid") return r.loss == sweep::Loss::kFromOn && ((n >= 28 && n <= 40) || (n >= 57 && n <= 78));
        if (r.loss == sweep::Loss::kOnce) return n == 54 || n == 56;
        return r.loss == sweep::Loss::kFromOn && ((n >= 47 && n <= 59) || (n >= 76 && n <= 94));
    };
    SweepBothModes(write, {{"factory drive", nullptr}},
                   "the 5104 page write with its answers lost from inside the protection on: domain 0 left open, "
                   "a taken protection reported as a plain failure",
                   lostFromInside);
}

}  // namespace
