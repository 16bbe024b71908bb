// The 5104 family's wrapper through dlopen, swept with a lost answer at each command, in
// pass-through and over the drive's HID reports.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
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

// A burn of a small image into the locked CD-ROM partition, over pass-through.
TEST_F(F5104Sweep, Burn)
{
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

// Password sequences over pass-through, from locked with a password set; the secure
// partition small enough for a quick format in each start.
class F5104PasswordSweep : public F5104Sweep {
protected:
    static constexpr const char* kPassword = "sweep-pw-5104";
    static constexpr const char* kNew = "sweep-new-5104";

    nlohmann::json Bank() const override
    {
        nlohmann::json bank = f5104test::Bank5104();
        bank["drives"][0]["luns"][1]["sectors"] = 20480;
        return bank;
    }
    static unsigned Length(const char* password) { return static_cast<unsigned>(std::string(password).size()); }
    sweep::Outcome LoginWith(const char* password)
    {
        return OnNewWrapper([&](IDeviceWrapper& w) { return Reported(w.Login(password, Length(password))); });
    }
    // Empty when one of the passwords opens the drive in a new session.
    std::string OpensWithOneOf(std::initializer_list<const char*> passwords)
    {
        std::string tried;
        for (const char* p : passwords) {
            const sweep::Outcome o = LoginWith(p);
            if (o.ok) return "";
            tried += " code " + std::to_string(o.code) + " " + o.message;
        }
        return "no password opens it:" + tried;
    }
    sweep::StartState PasswordSet()
    {
        return {"locked, a password set", [this](sweep::Run&) {
                    return OnNewWrapper([](IDeviceWrapper& w) {
                               return Reported(w.SetPassword(kPassword, Length(kPassword)));
                           }).ok;
                }};
    }
};

TEST_F(F5104PasswordSweep, Login)
{
    ASSERT_TRUE(emulator_->SetVendorAccess(true)) << emulator_->LastError();
    sweep::Sequence login;
    login.name = "Login";
    login.run = [this](sweep::Run&) { return LoginWith(kPassword); };
    login.nextSession = [this](sweep::Run&) { return OpensWithOneOf({kPassword}); };
    sweep::FaultSweep sweeper(*emulator_, kSerial, "pass-through");
    sweeper.Skip("the 5104 login with its answers lost from the drive's authorisation on: domain 0 left open "
                 "(behind a success too when the last relock's answer is lost), and from the login command on "
                 "the partition left logged in behind \"VE5104: Login failed.\"",
                 [](const sweep::Row& r) {
                     return (r.loss == sweep::Loss::kFromOn && r.command >= 60) ||
                            (r.loss == sweep::Loss::kOnce && r.command == 76);
                 });
    const sweep::Tally tally = sweeper.Sweep(login, {PasswordSet()});
    EXPECT_GT(tally.commands, 0u);
}

TEST_F(F5104PasswordSweep, ChangePassword)
{
    ASSERT_TRUE(emulator_->SetVendorAccess(true)) << emulator_->LastError();
    sweep::Sequence change;
    change.name = "ChangePassword";
    change.run = [this](sweep::Run&) {
        return OnNewWrapper([](IDeviceWrapper& w) {
            return Reported(w.ChangePassword(kPassword, Length(kPassword), kNew, Length(kNew)));
        });
    };
    change.nextSession = [this](sweep::Run&) { return OpensWithOneOf({kNew, kPassword}); };
    sweep::FaultSweep sweeper(*emulator_, kSerial, "pass-through");
    sweeper.Skip("the 5104 password change with its answers lost from the drive's authorisation on: domain 0 "
                 "left open; a lost answer to the change itself is retried with the old password and reported "
                 "as \"VE5104: Wrong Password\" with the new password in force",
                 [](const sweep::Row& r) {
                     return (r.loss == sweep::Loss::kFromOn && r.command >= 46) ||
                            (r.loss == sweep::Loss::kOnce && (r.command == 58 || r.command == 60));
                 });
    const sweep::Tally tally = sweeper.Sweep(change, {PasswordSet()});
    EXPECT_GT(tally.commands, 0u);
}

}  // namespace
