// The fingerprint family's library through dlopen for the sweeps: a wrapper per run on the
// secure letter over the mode's transport, the drive's start states, and the next session
// that proves what a run left.
#pragma once

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/f5304/wrapper/LibraryFixture.h"
#include "tests/support/sweep/FaultSweep.h"

namespace f5304test {

inline constexpr const char* kOwnPassword = "prepared-pw-01";
inline constexpr const char* kNewPassword = "swept-pw-02";

inline sweep::Outcome Reported(IDWStatusPtr status)
{
    const Outcome o = Take(std::move(status));
    return {o.code == 0, o.code, o.message};
}

class F5304SweepBase : public LibraryFixture {
protected:
    virtual bool Hid() const = 0;
    // The default bank with the fingerprint drive alone: every listing the library makes
    // (several a call, more over HID) carries the bank's drives, and no other drive takes
    // part in a sweep.
    emutest::EmulatorProcess::Options Bank() const override
    {
        nlohmann::json bank = nlohmann::json::parse(std::ifstream(emutest::DefaultBank()));
        nlohmann::json& drives = bank.at("drives");
        drives.erase(std::remove_if(drives.begin(), drives.end(),
                                    [](const nlohmann::json& d) { return d.at("serial") != kDrive; }),
                     drives.end());
        return emutest::EmulatorProcess::Options::WithBank(bank);
    }
    std::string Factory() const { return Setting("default_device_password"); }

    // A wrapper started and made active on the secure letter, over the mode's transport.
    WrapperPtr Selected()
    {
        if (!emulator_->SetVendorAccess(!Hid())) return WrapperPtr(nullptr, destroy_);
        WrapperPtr w = Create();
        if (!w || Take(w->Initialize(nullptr)).code != 0 || Take(w->SetActiveDevice('L')).code != 0) {
            return WrapperPtr(nullptr, destroy_);
        }
        return w;
    }
    sweep::Outcome Login(const std::string& password)
    {
        WrapperPtr w = Selected();
        if (!w) return {false, -1, "no wrapper"};
        return Reported(w->Login(password.data(), static_cast<unsigned>(password.size())));
    }
    sweep::Outcome Change(const std::string& from, const std::string& to)
    {
        WrapperPtr w = Selected();
        if (!w) return {false, -1, "no wrapper"};
        return Reported(w->ChangePassword(from.data(), static_cast<unsigned>(from.size()), to.data(),
                                          static_cast<unsigned>(to.size())));
    }

    // Locked or logged in, with the factory password or one of the drive's own.
    std::vector<sweep::StartState> Starts()
    {
        const auto own = [this] { return Change(Factory(), kOwnPassword).ok; };
        return {{"locked, factory drive", nullptr},
                {"unlocked as user, factory drive", [this](sweep::Run&) { return Login(Factory()).ok; }},
                {"locked, prepared drive", [own](sweep::Run&) { return own(); }},
                {"unlocked as user, prepared drive",
                 [this, own](sweep::Run&) { return own() && Login(kOwnPassword).ok; }}};
    }
    // The password the start gave the drive.
    static std::string StartPassword(const sweep::Run& run, const std::string& factory)
    {
        return run.row.start.find("prepared") != std::string::npos ? kOwnPassword : factory;
    }
    // A new wrapper selects the drive and one of the passwords it may hold opens it.
    std::string NextSession(const std::vector<std::string>& passwords)
    {
        std::string tried;
        for (const std::string& p : passwords) {
            const sweep::Outcome o = Login(p);
            if (o.ok) return "";
            tried += " code " + std::to_string(o.code) + " " + o.message;
        }
        return "no password opens it:" + tried;
    }
    sweep::FaultSweep Sweeper()
    {
        return sweep::FaultSweep(*emulator_, kDrive, Hid() ? "hid" : "pass-through").KeepPreparedStarts();
    }
};

}  // namespace f5304test
