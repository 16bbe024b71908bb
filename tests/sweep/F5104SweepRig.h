// The 5104 family's wrapper through dlopen for the sweeps: a fresh wrapper per run on a
// secure partition small enough for quick formats, the drive's start states and the next
// session that proves what a run left.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/f5104/LibraryFixture.h"
#include "tests/support/sweep/FaultSweep.h"

namespace f5104sweep {

using f5104test::kSerial;

inline constexpr const char* kOwnPassword = "prepared-01";
inline constexpr const char* kNewPassword = "swept-02";
inline constexpr const char* kSecurePartition = "partition 1";  // the emulator's name of LUN 1's password
inline constexpr unsigned kSecureSectors = 20480;

inline sweep::Outcome Reported(IDWStatusPtr status)
{
    const disktest::Outcome o = disktest::Take(std::move(status));
    return {o.code == 0, o.code, o.message};
}

inline unsigned Length(const char* password)
{
    return static_cast<unsigned>(std::strlen(password));
}

inline bool Says(const sweep::Outcome& o, const char* text)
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

    // Hidden page 0 read on a new wrapper, which is gone again before the next run starts:
    // closing the continuous access the read opened sends commands, which the next run's lost
    // answer would count among its own.
    sweep::Outcome ReadPage(std::vector<unsigned char>& page)
    {
        page.assign(512, 0);
        const sweep::Outcome o = OnNewWrapper([&](IDeviceWrapper& w) { return Reported(w.ReadHidden(page.data(), 1, 0)); });
        if (wrapper_ != nullptr) destroy_(wrapper_);
        wrapper_ = nullptr;
        return o;
    }
    std::string NextSession()
    {
        std::vector<unsigned char> page;
        const sweep::Outcome o = ReadPage(page);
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

    // Pass-through, then over HID. The prepared starts are kept: their prepares change the
    // drive alone (each call runs on a wrapper of its own).
    void SweepModes(const sweep::Sequence& sequence, const std::vector<sweep::StartState>& starts)
    {
        for (const bool hid : {false, true}) {
            ASSERT_TRUE(emulator_->SetVendorAccess(!hid)) << emulator_->LastError();
            sweep::FaultSweep sweeper(*emulator_, kSerial, hid ? "hid" : "pass-through");
            const sweep::Tally tally = sweeper.KeepPreparedStarts().Sweep(sequence, starts);
            EXPECT_GT(tally.commands, 0u);
        }
    }
};

// The start whose secure partition has no password to log in with or to change.
inline bool HasNoPassword(const std::string& start)
{
    return start == "factory drive";
}

// A failed password change says the drive may hold what it asked for.
inline bool SaysTheNewPasswordMayBeInForce(const sweep::Outcome& o)
{
    return Says(o, "may be in force");
}

}  // namespace f5104sweep
