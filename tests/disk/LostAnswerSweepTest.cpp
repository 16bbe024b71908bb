// Every password sequence and a hidden-store write, from each start state, with the adapter
// doing command N but losing its answer: (a) once, (b) for every command from N on. N runs
// over the commands the sequence sends when nothing is lost. Checked against the adapter
// model's own state: a reported failure leaves the drive no more open than it began; an ok
// status holds no failure line and the drive holds what the sequence promises. A lost state
// read counts as locked, so a sequence that restores the lock state it began with may end
// less open than it began, never more.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string_view>

#include "tests/disk/WrapperRig.h"

namespace {

using disktest::Outcome;
using disktest::Take;
using disktest::WrapperRig;
using emulator::disk::AdapterFault;
using emulator::disk::AdapterState;
using emulator::disk::Digest;
using Wrapper = disk::DeviceWrapperOvHdd;

// How open a drive is: locked, unlocked as user, unlocked as master.
enum class Open { kLocked, kUser, kMaster };

const char* Name(Open o)
{
    return o == Open::kLocked ? "locked" : o == Open::kUser ? "user" : "master";
}

Open OpenOf(const emulator::disk::DiskAdapterModel& model)
{
    if (!model.Unlocked()) return Open::kLocked;
    return std::string_view(model.Rights()) == "admin" ? Open::kMaster : Open::kUser;
}

Digest DigestOf(const std::string& text)
{
    return emulator::disk::Sha256({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

Digest MasterDigest(const std::string& password)
{
    return DigestOf(password + disktest::kSuffix);
}

unsigned Len(const std::string& s)
{
    return static_cast<unsigned>(s.size());
}

const std::string kUser = disktest::kFactoryUser, kMaster = disktest::kFactoryMaster;
const std::string kOtherMaster = "othermaster", kOtherUser = "otheruser";
constexpr unsigned kFirstChunk = 15, kChunkCount = 2;

// A locked adapter with other passwords than the factory ones.
AdapterState OtherPasswords()
{
    AdapterState state = disktest::FactoryState();
    state.admin = MasterDigest(kOtherMaster);
    state.user = DigestOf(kOtherUser);
    return state;
}

// A store whose chunks all differ from erased space.
AdapterState Prepared()
{
    AdapterState state = disktest::FactoryState();
    for (std::size_t i = 0; i < state.store.size(); ++i) state.store[i] = static_cast<std::uint8_t>(i % 251);
    return state;
}

std::vector<unsigned char> HiddenData()
{
    return std::vector<unsigned char>(kChunkCount * emulator::disk::kChunkSize, 0x5A);
}

struct Sequence {
    const char* name;
    std::function<AdapterState()> initial;
    std::function<IDWStatusPtr(Wrapper&)> call;
    // The drive after an ok status, given how open it began and what it held.
    std::function<bool(const emulator::disk::DiskAdapterModel&, Open began, const AdapterState& before)> done;
    std::vector<Open> starts = {Open::kLocked, Open::kUser, Open::kMaster};
};

bool Passwords(const AdapterState& s, const std::string& master, const std::string& user)
{
    return s.admin == MasterDigest(master) && s.user == DigestOf(user);
}

// A hidden-store write from the given store, locked: after an ok status the chunks hold it.
Sequence WriteHidden(const char* name, AdapterState (*initial)())
{
    return {name, initial,
            [](Wrapper& w) { return w.WriteHidden(HiddenData().data(), kChunkCount, kFirstChunk); },
            [](auto& m, Open, auto& before) {
                auto expected = before.store;
                std::fill_n(expected.begin() + kFirstChunk * emulator::disk::kChunkSize, HiddenData().size(), 0x5A);
                return m.State().store == expected;
            },
            {Open::kLocked}};
}

const Sequence kSequences[] = {
    {"SetMasterPassword", disktest::FactoryState,
     [](Wrapper& w) { return w.SetMasterPassword("boss", 4); },
     [](auto& m, Open, auto&) { return Passwords(m.State(), "boss", kUser); }},
    {"ChangeMasterPassword", disktest::FactoryState,
     [](Wrapper& w) { return w.ChangeMasterPassword(kMaster.data(), Len(kMaster), "boss", 4); },
     // The drive ends as it began: a user's login never becomes a master's.
     [](auto& m, Open began, auto&) { return OpenOf(m) == began && Passwords(m.State(), "boss", kUser); }},
    {"CleanAndSetMasterPassword", disktest::FactoryState,
     [](Wrapper& w) { return w.CleanAndSetMasterPassword("boss", 4); },
     [](auto& m, Open, auto&) { return !m.Unlocked() && Passwords(m.State(), "boss", kUser); }},
    {"MPChangeUP", disktest::FactoryState,
     [](Wrapper& w) { return w.MPChangeUP(kMaster.data(), Len(kMaster), "given", 5); },
     [](auto& m, Open began, auto&) { return OpenOf(m) <= began && Passwords(m.State(), kMaster, "given"); }},
    {"ChangePassword", disktest::FactoryState,
     [](Wrapper& w) { return w.ChangePassword(kUser.data(), Len(kUser), "next", 4); },
     [](auto& m, Open began, auto&) { return OpenOf(m) <= began && Passwords(m.State(), kMaster, "next"); }},
    {"Login", disktest::FactoryState, [](Wrapper& w) { return w.Login(kUser.data(), Len(kUser)); },
     [](auto& m, Open, auto&) { return m.Unlocked() && Passwords(m.State(), kMaster, kUser); }},
    {"MPLogin", disktest::FactoryState, [](Wrapper& w) { return w.MPLogin(kMaster.data(), Len(kMaster)); },
     [](auto& m, Open, auto&) { return OpenOf(m) == Open::kMaster && Passwords(m.State(), kMaster, kUser); }},
    {"ResetToFactoryDefault", OtherPasswords, [](Wrapper& w) { return w.ResetToFactoryDefault(); },
     [](auto& m, Open, auto&) { return !m.Unlocked() && Passwords(m.State(), kMaster, kUser); }},
    WriteHidden("WriteHidden, factory drive", disktest::FactoryState),
    WriteHidden("WriteHidden, prepared drive", Prepared),
};

// A rig whose drive is opened as asked, its command log cleared.
struct StartedRig {
    StartedRig(const Sequence& s, Open start) : rig(s.initial())
    {
        if (start == Open::kUser) Take(rig.wrapper->Login(kUser.data(), Len(kUser)));
        if (start == Open::kMaster) {
            const std::string master = s.initial().admin == MasterDigest(kMaster) ? kMaster : kOtherMaster;
            Take(rig.wrapper->MPLogin(master.data(), Len(master)));
        }
        rig.adapter.log.clear();
    }
    WrapperRig rig;
};

// What is wrong with the outcome, empty when nothing.
std::string WhatIsWrong(const Sequence& s, Open began, const AdapterState& before, const Outcome& o,
                  const emulator::disk::DiskAdapterModel& model)
{
    if (o.code != 0) {
        return OpenOf(model) > began ? std::string("failed ") + std::to_string(o.code) + " and left it " +
                                           Name(OpenOf(model))
                                     : "";
    }
    if (!o.message.empty()) return "ok with the lines \"" + o.message + "\"";
    return s.done(model, began, before) ? "" : std::string("ok, but not done; ") + Name(OpenOf(model));
}

TEST(LostAnswerSweep, NoFailureLeavesADriveMoreOpenAndNoSuccessIsFalse)
{
    for (const Sequence& s : kSequences) {
        for (const Open start : s.starts) {
            std::size_t commands = 0;
            {
                StartedRig clean(s, start);
                Take(s.call(*clean.rig.wrapper));
                commands = clean.rig.adapter.log.size();
            }
            for (std::size_t n = 1; n <= commands; ++n) {
                for (const bool fromNOn : {false, true}) {
                    SCOPED_TRACE(testing::Message() << s.name << " from " << Name(start) << ", answer " << n << " lost"
                                                    << (fromNOn ? " and every one after" : " once"));
                    StartedRig run(s, start);
                    const AdapterState before = run.rig.adapter.model.State();
                    const Open began = OpenOf(run.rig.adapter.model);
                    run.rig.adapter.model.ArmFault(AdapterFault::kLoseStatus, std::nullopt, fromNOn ? 100000 : 1,
                                                   static_cast<unsigned>(n - 1));
                    const Outcome o = Take(s.call(*run.rig.wrapper));
                    EXPECT_EQ(WhatIsWrong(s, began, before, o, run.rig.adapter.model), "") << o;
                }
            }
        }
    }
}

}  // namespace
