// The 3111 family's wrapper through dlopen, swept with a lost answer at each command, over
// pass-through and over HID. Each run's wrapper lives until the drive has been judged, as
// the program's does until its step ends: a session it holds counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/f3111/LoadedWrapper.h"
#include "tests/support/volume/LunVolume.h"
#include "tests/support/sweep/FaultSweep.h"

namespace {

using f3111::LoadedWrapper;

constexpr const char* kSerial = "VDX3111A00000001";
constexpr char kDisk = 'H';  // the default bank's 3111 drive
const std::string kMaster = "master-pass-1";
const std::string kUser = "user-pass-22";
const std::string kNewUser = "next-user-33";
constexpr unsigned kPage = 512;
// The smallest secure disk a reset formats: the exFAT volume starts 8064 sectors in, and the
// writer makes no volume under 2048 sectors (on a smaller disk the reset fails at its format).
constexpr unsigned kSmallDiskSectors = 8064 + 2048;
constexpr unsigned kStretch = 16;  // like sector writes in a row that a sweep folds to their ends
constexpr unsigned kHidResetShares = 10;

unsigned Len(const std::string& s) { return static_cast<unsigned>(s.size()); }

sweep::Outcome Reported(IDWStatusPtr status)
{
    if (!status) return {false, -1, "no status"};
    return {status->IsOk(), status->GetCode(), status->GetMessage()};
}

bool Holds(const sweep::Outcome& o, const char* text) { return o.message.find(text) != std::string::npos; }

// The mode swept, and the share of its commands (a sweep too long for one test is split).
struct Swept {
    bool hid = false;
    sweep::Shard share;
};

void PrintTo(const Swept& s, std::ostream* os)
{
    *os << (s.hid ? "hid" : "pass-through");
    if (s.share.count > 1) *os << ", share " << sweep::ShareName(s.share);
}

std::string NameOf(const ::testing::TestParamInfo<Swept>& p)
{
    const std::string mode = p.param.hid ? "Hid" : "PassThrough";
    return p.param.share.count > 1 ? mode + "_" + sweep::ShareName(p.param.share) : mode;
}

class F3111Sweep : public ::testing::TestWithParam<Swept> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartEmulator(emutest::EmulatorProcess::Options::WithBank(Bank())));
    }
    void TearDown() override { wrapper_.reset(); }

    std::string Mode() const { return GetParam().hid ? "hid" : "pass-through"; }

    // The emulator for the mode (over HID the process may not send vendor commands).
    void StartEmulator(const emutest::EmulatorProcess::Options& options)
    {
        std::string error;
        emulator_ = emutest::EmulatorProcess::Start(options, &error);
        ASSERT_TRUE(emulator_) << error;
        emulator_->ExportEnvironment();
        if (GetParam().hid) {
            ASSERT_TRUE(emulator_->SetVendorAccess(false)) << emulator_->LastError();
        }
    }
    // The default bank with its 3111 drive alone: every listing the library makes (several
    // a call) carries the bank's drives, and no other drive takes part in a sweep.
    static nlohmann::json Bank()
    {
        std::ifstream file(emutest::DefaultBank());
        nlohmann::json bank = nlohmann::json::parse(file);
        nlohmann::json& drives = bank.at("drives");
        drives.erase(std::remove_if(drives.begin(), drives.end(),
                                    [](const nlohmann::json& d) { return d.at("serial") != kSerial; }),
                     drives.end());
        return bank;
    }
    // The emulator again, its 3111 drive's secure disk of the given size.
    void RestartWithSecureDisk(unsigned sectors)
    {
        wrapper_.reset();
        emulator_.reset();
        nlohmann::json bank = Bank();
        bank.at("drives").at(0).at("luns").at(0)["sectors"] = sectors;
        StartEmulator(emutest::EmulatorProcess::Options::WithBank(bank));
    }

    // A fresh wrapper (the last one ended) with the drive selected; null when that failed.
    LoadedWrapper* Open()
    {
        wrapper_.reset();
        auto w = std::make_unique<LoadedWrapper>("libDWOv3111.so");
        if (!w->Loaded() || !(*w)->Initialize(nullptr)->IsOk()) return nullptr;
        IDeviceList* list = nullptr;
        IDWStatusPtr listed = (*w)->GetDeviceList(&list);
        if (list != nullptr) list->Release();
        if (!listed->IsOk() || !(*w)->SetActiveDevice(kDisk)->IsOk()) return nullptr;
        wrapper_ = std::move(w);
        return wrapper_.get();
    }
    // The wrapper the start left, or a fresh one.
    LoadedWrapper* Current() { return wrapper_ ? wrapper_.get() : Open(); }

    template <class Call>
    sweep::Outcome With(Call call)
    {
        LoadedWrapper* w = Current();
        if (w == nullptr) return {false, -1, "no wrapper"};
        return Reported(call(*w));
    }

    // The drive with master kMaster and user kUser, locked (its wrapper ended).
    bool Prepared()
    {
        LoadedWrapper* w = Open();
        const bool ok = w != nullptr && (*w)->SetPassword(kMaster.data(), Len(kMaster))->IsOk() &&
                        (*w)->MPChangeUP(kMaster.data(), Len(kMaster), kUser.data(), Len(kUser))->IsOk();
        wrapper_.reset();
        return ok;
    }
    bool LoggedIn(bool master)
    {
        if (!Prepared()) return false;
        LoadedWrapper* w = Open();
        const std::string& p = master ? kMaster : kUser;
        return w != nullptr && (master ? (*w)->MPLogin(p.data(), Len(p)) : (*w)->Login(p.data(), Len(p)))->IsOk();
    }

    // A start whose prepare ends its wrapper is kept (restored for each run after the first),
    // the wrapper an earlier run left ended before each restore; one whose prepare leaves its
    // wrapper logged in for the run is prepared for every run.
    sweep::StartState Kept(std::string name, std::function<bool()> prepare)
    {
        return {std::move(name), [prepare](sweep::Run&) { return prepare(); }, true, [this] { wrapper_.reset(); }};
    }
    sweep::StartState LoggedInStart(std::string name, std::function<bool()> prepare)
    {
        return {std::move(name), [prepare](sweep::Run&) { return prepare(); }, false, nullptr};
    }
    std::vector<sweep::StartState> PreparedStarts()
    {
        return {Kept("prepared, locked", [this] { return Prepared(); }),
                LoggedInStart("prepared, unlocked as user", [this] { return LoggedIn(false); }),
                LoggedInStart("prepared, unlocked as master", [this] { return LoggedIn(true); })};
    }
    sweep::StartState Factory() { return {"factory drive", nullptr}; }

    // The sequence's own run, with the session check and the mode's sweep; with `fold`, the
    // sweep folds stretches of like sector writes.
    sweep::Tally Sweep(sweep::Sequence sequence, const std::vector<sweep::StartState>& starts, bool fold = false)
    {
        // The session's wrapper is gone before the next run: left alive, a run from the bank
        // state would take it over (Current) and never send, nor sweep, the opening of its own.
        sequence.nextSession = [this](sweep::Run&) {
            const bool opened = Open() != nullptr;
            wrapper_.reset();
            return opened ? "" : std::string("no wrapper");
        };
        sweep::FaultSweep sweeper(*emulator_, kSerial, Mode());
        sweeper.Share(GetParam().share);
        if (fold) sweeper.FoldStretches(kStretch);
        const sweep::Tally tally = sweeper.KeepPreparedStarts().Sweep(sequence, starts);
        std::cout << "[sweep] " << sequence.name << " " << Mode() << ": commands=" << tally.commands
                  << " runs=" << tally.runs << " failed=" << tally.failed << "\n";
        EXPECT_GT(tally.commands, 0u);
        return tally;
    }

    std::unique_ptr<emutest::EmulatorProcess> emulator_;
    std::unique_ptr<LoadedWrapper> wrapper_;
};

TEST_P(F3111Sweep, SetPassword)
{
    sweep::Sequence s;
    s.name = "SetPassword";
    s.run = [this](sweep::Run&) { return With([](LoadedWrapper& w) { return w->SetPassword(kMaster.data(), Len(kMaster)); }); };
    // A failed step of the master's change or the user's creation names itself.
    s.admitsPartialChange = [](const sweep::Outcome& o) {
        return Holds(o, "DeviceSDK::ChangePass") || Holds(o, "DeviceSDK:CreateUser") || Holds(o, "Master password");
    };
    Sweep(s, {Factory()});
}

TEST_P(F3111Sweep, ChangePassword)
{
    sweep::Sequence s;
    s.name = "ChangePassword";
    s.run = [this](sweep::Run&) {
        return With([](LoadedWrapper& w) {
            return w->ChangePassword(kUser.data(), Len(kUser), kNewUser.data(), Len(kNewUser));
        });
    };
    s.admitsPartialChange = [](const sweep::Outcome& o) { return Holds(o, "DeviceSDK:ChangePass"); };
    Sweep(s, PreparedStarts());
}

TEST_P(F3111Sweep, Login)
{
    sweep::Sequence s;
    s.name = "Login";
    s.run = [this](sweep::Run&) { return With([](LoadedWrapper& w) { return w->Login(kUser.data(), Len(kUser)); }); };
    Sweep(s, PreparedStarts());
}

// Pages written to the hidden area: on a reported failure the store is old or new whole.
TEST_P(F3111Sweep, HiddenAreaWrite)
{
    sweep::Sequence s;
    s.name = "WriteHidden";
    s.run = [this](sweep::Run&) {
        return With([](LoadedWrapper& w) {
            const std::vector<unsigned char> pages(3 * kPage, 0x5A);
            return w->WriteHidden(pages.data(), 3, 5);
        });
    };
    s.verify = [](sweep::Run&, const sweep::RunResult& r) -> std::string {
        const nlohmann::json& hidden = r.after["hidden"];
        if (hidden == r.before["hidden"] || hidden == r.baseline["hidden"]) return "";
        return "the hidden store is neither old nor new: " + hidden.dump();
    };
    // The hidden domain's session does not open before its password is set (25).
    s.refusedFrom = [name = Factory().name](const std::string& start) { return start == name; };
    const auto hiddenPassword = [this] {
        LoadedWrapper* w = Open();
        const bool ok = w != nullptr && (*w)->SetHiddenPassword(0, 0, false)->IsOk();
        wrapper_.reset();
        return ok;
    };
    Sweep(s, {Factory(), Kept("hidden password set", hiddenPassword)});
}

// Write protection set and lifted as the user: a reported failure leaves it as it was, or
// says that it may have changed (the drive's answer to the change was lost and the
// protection could not be read back).
TEST_P(F3111Sweep, SetWriteProtect)
{
    for (const unsigned value : {1u, 0u}) {
        sweep::Sequence s;
        s.name = "SetWriteProtect(" + std::to_string(value) + ")";
        s.run = [this, value](sweep::Run&) { return With([value](LoadedWrapper& w) { return w->SetWriteProtect(value); }); };
        s.verify = [](sweep::Run&, const sweep::RunResult& r) -> std::string {
            if (r.outcome.ok || r.after["writeProtect"] == r.before["writeProtect"]) return "";
            if (Holds(r.outcome, "the write protection may have changed")) return "";
            return "reported failure but the write protection changed: " + r.before["writeProtect"].dump() + " -> " +
                   r.after["writeProtect"].dump();
        };
        const auto protectedUser = [this] {
            if (!LoggedIn(false)) return false;
            return wrapper_->operator->()->SetWriteProtect(1)->IsOk();
        };
        Sweep(s, {LoggedInStart("prepared, unlocked as user", [this] { return LoggedIn(false); }),
                  LoggedInStart("prepared, protected, unlocked as user", protectedUser)});
    }
}

// The secure partition back to the factory state, from the factory drive and each prepared
// one: a reported failure after the drive took the reset names the reset's step; a reported
// success leaves one exFAT volume, clean and labelled, from sector 8064 to the disk's end.
// The reset formats the partition, so the drive has the smallest one the format takes: every
// command of the format is one more pair of runs, and the stretches of sector writes are
// folded to their ends. Its runs are shared out over several tests (ResetShares).
class F3111ResetSweep : public F3111Sweep {};

TEST_P(F3111ResetSweep, ResetToFactoryDefault)
{
    ASSERT_NO_FATAL_FAILURE(RestartWithSecureDisk(kSmallDiskSectors));
    sweep::Sequence s;
    s.name = "ResetToFactoryDefault";
    s.run = [this](sweep::Run&) { return With([](LoadedWrapper& w) { return w->ResetToFactoryDefault(); }); };
    s.admitsPartialChange = [](const sweep::Outcome& o) { return Holds(o, "DeviceSDK::Reset"); };
    s.verify = [](sweep::Run& run, const sweep::RunResult& r) -> std::string {
        if (!r.outcome.ok) return "";
        const volumetest::LunVolume v = volumetest::VolumeOnLun(run.emulator, run.serial, "lun0");
        const bool whole = v.entries == 1 && v.first.start == 8064 && v.first.size == kSmallDiskSectors - 8064 &&
                           v.first.type == "7";
        if (whole && v.exfatClean && v.label == "RozazuRAZ") return "";
        return "reported success but the secure disk holds no clean exFAT volume labelled RozazuRAZ over the "
               "disk from sector 8064: " +
               std::to_string(v.entries) + " entries, the first at " + std::to_string(v.first.start) + " of " +
               std::to_string(v.first.size) + ", type " + v.first.type + ", label " + v.label;
    };
    std::vector<sweep::StartState> starts = PreparedStarts();
    starts.insert(starts.begin(), Factory());
    Sweep(s, starts, /*fold=*/true);
}

INSTANTIATE_TEST_SUITE_P(Modes, F3111Sweep, ::testing::Values(Swept{false, {}}, Swept{true, {}}), NameOf);

// A reset sends over two thousand commands; over HID each costs tens of reports.
std::vector<Swept> ResetShares()
{
    std::vector<Swept> shares;
    for (const sweep::Shard& s : sweep::Shares(2)) shares.push_back({false, s});
    for (const sweep::Shard& s : sweep::Shares(kHidResetShares)) shares.push_back({true, s});
    return shares;
}
INSTANTIATE_TEST_SUITE_P(Shares, F3111ResetSweep, ::testing::ValuesIn(ResetShares()), NameOf);

}  // namespace
