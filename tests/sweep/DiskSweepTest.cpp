// The disk family's wrapper through dlopen, swept with a lost answer at each command.
#include <algorithm>
#include <functional>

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

bool Ok(IDWStatusPtr status)
{
    return Reported(std::move(status)).ok;
}

unsigned Len(const std::string& s)
{
    return static_cast<unsigned>(s.size());
}

// A failure after a password changed names the step that failed: the change itself (the
// new password may be in force, the user password may be removed), or a login or logout
// after it.
bool AdmitsChange(const sweep::Outcome& o)
{
    const auto says = [&o](const char* text) { return o.message.find(text) != std::string::npos; };
    return says("may be in force") || says("may be removed") || o.code == 11 || o.code == 12 || o.code == 20;
}

// The passwords a drive holds.
struct Passwords {
    std::string user, master;
};

// A drive as the program's configure leaves it: passwords of its own.
const Passwords kPrepared = {"configured-user", "configured-master"};
constexpr const char* kPreparedDrive = "prepared drive, ";

enum class Rights { kNone, kUser, kMaster };

// A hidden-store write swept: count chunks of 0x5A from chunk first on.
using Store = std::vector<std::uint8_t>;
constexpr unsigned kChunk = 256, kChunksPerSector = 16;
struct HiddenWrite {
    unsigned first, count;
    Store Data() const { return Store(count * kChunk, 0x5A); }
    bool Touches(unsigned sector) const
    {
        return sector * kChunksPerSector <= first + count - 1 && first < (sector + 1) * kChunksPerSector;
    }
};
// One chunk inside sector 1; two across the first sector boundary, so that both sectors
// are erased and rewritten.
constexpr HiddenWrite kInOneSector{20, 1}, kAcrossSectors{15, 2};
constexpr const char* kCacheLoaded = ", cache loaded";

// A store whose every chunk differs from erased space and from the write.
Store PreparedStore()
{
    Store store(48 * kChunk);
    for (std::size_t i = 0; i < store.size(); ++i) store[i] = static_cast<std::uint8_t>(i % 251);
    return store;
}

Store AfterWrite(Store store, const HiddenWrite& write)
{
    const Store data = write.Data();
    std::copy(data.begin(), data.end(), store.begin() + write.first * kChunk);
    return store;
}

class DiskSweep : public ::testing::Test {
protected:
    Passwords Factory() const
    {
        return {rig_.Setting("default_user_password"), rig_.Setting("default_master_password")};
    }
    // The passwords of the run's start.
    Passwords Of(const sweep::Run& run) const
    {
        return run.row.start.starts_with(kPreparedDrive) ? kPrepared : Factory();
    }

    sweep::Outcome Login(const std::string& password, bool master)
    {
        auto w = rig_.Open();
        if (!w) return {false, -1, "no wrapper"};
        return Reported(master ? w->MPLogin(password.data(), Len(password)) : w->Login(password.data(), Len(password)));
    }

    // From the factory drive: the prepared drive's passwords set as the program sets them,
    // the drive left locked.
    bool Prepare(IDeviceWrapper& w)
    {
        const Passwords& p = kPrepared;
        return Ok(w.SetMasterPassword(p.master.data(), Len(p.master))) &&
               Ok(w.MPChangeUP(p.master.data(), Len(p.master), p.user.data(), Len(p.user))) && Ok(w.Logout(false));
    }

    sweep::StartState Start(bool prepared, Rights rights)
    {
        const char* lock = rights == Rights::kNone ? "locked"
                           : rights == Rights::kUser ? "unlocked as user"
                                                     : "unlocked as master";
        sweep::StartState start{std::string(prepared ? kPreparedDrive : "factory drive, ") + lock, nullptr};
        if (!prepared && rights == Rights::kNone) return start;  // the bank state
        start.prepare = [this, prepared, rights](sweep::Run&) {
            auto w = rig_.Open();
            if (!w || (prepared && !Prepare(*w))) return false;
            const Passwords p = prepared ? kPrepared : Factory();
            if (rights == Rights::kUser) return Ok(w->Login(p.user.data(), Len(p.user)));
            if (rights == Rights::kMaster) return Ok(w->MPLogin(p.master.data(), Len(p.master)));
            return true;
        };
        return start;
    }

    // The starts a password sequence is swept from: the factory drive and the prepared one,
    // each locked, unlocked as user and unlocked as master.
    std::vector<sweep::StartState> Starts()
    {
        std::vector<sweep::StartState> starts;
        for (const bool prepared : {false, true}) {
            for (const Rights rights : {Rights::kNone, Rights::kUser, Rights::kMaster}) starts.push_back(Start(prepared, rights));
        }
        return starts;
    }

    // A new wrapper finds the drive and a user password opens it (the new one, the start's,
    // or the factory one, which a clean puts back), or else a master password does (the new
    // one, the start's, or the factory one).
    std::string NextSession(const sweep::Run& run, const std::string& newUser = "", const std::string& newMaster = "")
    {
        const Passwords start = Of(run), factory = Factory();
        std::string failed;
        for (const bool master : {false, true}) {
            std::vector<std::string> tried;
            for (const std::string& p : master ? std::vector{newMaster, start.master, factory.master}
                                               : std::vector{newUser, start.user, factory.user}) {
                if (p.empty() || std::find(tried.begin(), tried.end(), p) != tried.end()) continue;
                tried.push_back(p);
                const sweep::Outcome o = Login(p, master);
                if (o.ok) return "";
                failed += std::string(master ? " master" : " user") + " login: code " + std::to_string(o.code);
            }
        }
        return "no password opens it:" + failed;
    }

    // A sequence of one call on a fresh wrapper with the start's passwords, judged by the
    // generic checks.
    sweep::Sequence Changing(std::string name, std::function<IDWStatusPtr(IDeviceWrapper&, const Passwords&)> call,
                             std::string newUser = "", std::string newMaster = "")
    {
        sweep::Sequence sequence;
        sequence.name = std::move(name);
        sequence.run = [this, call](sweep::Run& run) {
            auto w = rig_.Open();
            if (!w) return sweep::Outcome{false, -1, "no wrapper"};
            return Reported(call(*w, Of(run)));
        };
        sequence.nextSession = [this, newUser, newMaster](sweep::Run& run) {
            return NextSession(run, newUser, newMaster);
        };
        sequence.admitsPartialChange = AdmitsChange;
        return sequence;
    }

    void SweepAll(const sweep::Sequence& sequence)
    {
        sweep::FaultSweep sweeper(rig_.Emulator(), disktest::kSerial, "hid");
        const sweep::Tally tally = sweeper.Sweep(sequence, Starts());
        EXPECT_GT(tally.commands, 0u);
    }

    // ---- the hidden store ----

    // The store a start leaves: erased on the factory drive, or the prepared store.
    sweep::StartState StoreStart(bool prepared, bool cacheLoaded)
    {
        sweep::StartState start{std::string(prepared ? "prepared drive" : "factory drive") +
                                    (cacheLoaded ? kCacheLoaded : ", cache not loaded"),
                                nullptr};
        if (!prepared && !cacheLoaded) return start;
        start.prepare = [this, prepared, cacheLoaded](sweep::Run&) {
            held_.reset();
            auto w = rig_.Open();
            if (!w) return false;
            if (prepared) {
                const Store store = PreparedStore();
                if (!Ok(w->CleanHiddenPassword(0, 0, false)) || !Ok(w->WriteHidden(store.data(), 48, 0))) return false;
            } else {
                Store read(kChunk);
                if (!Ok(w->ReadHidden(read.data(), 1, 0))) return false;
            }
            if (cacheLoaded) held_ = std::move(w);
            return true;
        };
        return start;
    }

    // What a write leaves, seen in the drive's own store: a success holds the write; after a
    // failure each sector holds what it held or what the write gives it, whole. Only when
    // every answer from some command on is lost (the drive gone) may a sector the write
    // touches be left erased or part written.
    std::string StoreAfterWrite(const sweep::Run& run, const sweep::RunResult& result, const HiddenWrite& write)
    {
        const Store old = run.row.start.starts_with(kPreparedDrive) ? PreparedStore() : Store(48 * kChunk, 0xFF);
        const Store written = AfterWrite(old, write);
        const Store now = rig_.Dump("hidden");
        if (now.size() != old.size()) return "no dump of the store";
        if (result.outcome.ok) return now == written ? "" : "reported success but the store does not hold the write";
        const unsigned sectorSize = kChunksPerSector * kChunk;
        for (unsigned s = 0; s < 3; ++s) {
            const auto at = [s, sectorSize](const Store& store) { return store.begin() + s * sectorSize; };
            const bool whole = std::equal(at(now), at(now) + sectorSize, at(old)) ||
                               std::equal(at(now), at(now) + sectorSize, at(written));
            if (!whole && !(write.Touches(s) && run.row.loss == sweep::Loss::kFromOn)) {
                return "sector " + std::to_string(s) + " holds neither its old content nor the write";
            }
        }
        return "";
    }

    LibraryRig rig_;
    // A wrapper that a start made and the run takes over, its cache loaded; released before
    // the library.
    LibraryRig::WrapperPtr held_{nullptr, nullptr};
};

TEST_F(DiskSweep, Login)
{
    sweep::Sequence login;
    login.name = "Login";
    login.run = [this](sweep::Run& run) { return Login(Of(run).user, false); };
    login.nextSession = [this](sweep::Run& run) { return NextSession(run); };
    SweepAll(login);
}

TEST_F(DiskSweep, MPLogin)
{
    sweep::Sequence login;
    login.name = "MPLogin";
    login.run = [this](sweep::Run& run) { return Login(Of(run).master, true); };
    login.nextSession = [this](sweep::Run& run) { return NextSession(run); };
    SweepAll(login);
}

TEST_F(DiskSweep, ChangeMasterPassword)
{
    SweepAll(Changing("ChangeMasterPassword", [](IDeviceWrapper& w, const Passwords& p) {
        return w.ChangeMasterPassword(p.master.data(), Len(p.master), "boss", 4);
    }, "", "boss"));
}

TEST_F(DiskSweep, SetMasterPassword)
{
    // An unlocked drive is in use (24); on the prepared drive the factory master login fails
    // (10): the drive is locked again.
    sweep::Sequence set = Changing("SetMasterPassword", [](IDeviceWrapper& w, const Passwords&) {
        return w.SetMasterPassword("boss", 4);
    }, "", "boss");
    set.refusedFrom = [](const std::string& start) { return start != "factory drive, locked"; };
    SweepAll(set);
}

TEST_F(DiskSweep, MPChangeUP)
{
    SweepAll(Changing("MPChangeUP", [](IDeviceWrapper& w, const Passwords& p) {
        return w.MPChangeUP(p.master.data(), Len(p.master), "pupil", 5);
    }, "pupil"));
}

TEST_F(DiskSweep, ChangePassword)
{
    SweepAll(Changing("ChangePassword", [](IDeviceWrapper& w, const Passwords& p) {
        return w.ChangePassword(p.user.data(), Len(p.user), "pupil", 5);
    }, "pupil"));
}

TEST_F(DiskSweep, SetPassword)
{
    // A locked drive asks for a login first; on the prepared drive the factory user password
    // no longer opens it.
    sweep::Sequence set = Changing("SetPassword", [](IDeviceWrapper& w, const Passwords&) {
        return w.SetPassword("pupil", 5);
    }, "pupil");
    set.refusedFrom = [](const std::string& start) {
        return start.ends_with(", locked") || start.starts_with("prepared");
    };
    SweepAll(set);
}

TEST_F(DiskSweep, CleanAndSetMasterPassword)
{
    SweepAll(Changing("CleanAndSetMasterPassword", [](IDeviceWrapper& w, const Passwords&) {
        return w.CleanAndSetMasterPassword("boss", 4);
    }, "", "boss"));
}

TEST_F(DiskSweep, ResetToFactoryDefault)
{
    SweepAll(Changing("ResetToFactoryDefault",
                      [](IDeviceWrapper& w, const Passwords&) { return w.ResetToFactoryDefault(); }));
}

// A hidden-store write needs no login: the drive's lock state is no start of it. Its
// starts are the store's content and whether the wrapper has the store in its cache. Every
// run sweeps a one-chunk write into the prepared store in the cache, as the settings
// library's later writes find it, then the write across two sectors from each start (without the cache, a load of the whole store first: 131 commands).
TEST_F(DiskSweep, WriteHidden)
{
    const auto sweepWrite = [this](const HiddenWrite& write, const std::vector<sweep::StartState>& starts) {
        sweep::Sequence sequence;
        sequence.name = "WriteHidden of " + std::to_string(write.count) + " at " + std::to_string(write.first);
        sequence.run = [this, write](sweep::Run& run) {
            LibraryRig::WrapperPtr w = run.row.start.ends_with(kCacheLoaded) ? std::move(held_) : rig_.Open();
            if (!w) return sweep::Outcome{false, -1, "no wrapper"};
            return Reported(w->WriteHidden(write.Data().data(), write.count, write.first));
        };
        sequence.nextSession = [this](sweep::Run&) { return rig_.Open() ? "" : "no wrapper"; };
        sequence.verify = [this, write](sweep::Run& run, const sweep::RunResult& result) {
            return StoreAfterWrite(run, result, write);
        };
        sweep::FaultSweep sweeper(rig_.Emulator(), disktest::kSerial, "hid");
        EXPECT_GT(sweeper.Sweep(sequence, starts).commands, 0u);
    };
    sweepWrite(kInOneSector, {StoreStart(true, true)});
    std::vector<sweep::StartState> starts;
    for (const bool prepared : {false, true}) {
        for (const bool loaded : {false, true}) starts.push_back(StoreStart(prepared, loaded));
    }
    sweepWrite(kAcrossSectors, starts);
}

// The adapter's own faults, which a hid:write fault with a count arms one per report, go
// with clear-faults: the master login after it is answered at once.
TEST_F(DiskSweep, ClearFaultsLeavesNoAdapterFaultArmed)
{
    auto& emulator = rig_.Emulator();
    const std::string master = Factory().master;
    ASSERT_TRUE(emulator.Arm(emutest::Fault(disktest::kSerial, "hid:write", "lose-status:3054", 10)));
    Login(master, true);
    ASSERT_TRUE(emulator.ClearFaults(disktest::kSerial));
    auto w = rig_.Open();
    ASSERT_TRUE(w);
    rig_.AdapterCommands();
    EXPECT_EQ(disktest::Take(w->MPLogin(master.data(), Len(master))).code, 0);
    EXPECT_EQ(rig_.AdapterCommands(), (std::vector<std::string>{"auth-admin", "auth-state"}));
    EXPECT_EQ(emulator.State(disktest::kSerial)["areas"]["disk"]["rights"], "admin");
}

}  // namespace
