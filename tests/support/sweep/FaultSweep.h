// Fault sweeps: one sequence of wrapper calls run again and again with the answer to its
// Nth command lost, judged by what the emulator says the drive is, never by the host.
//
// For each start state the sweep puts the drive back to its bank state (`ctl reset`),
// prepares the start (fault-free), and runs the sequence once without faults to count the
// commands it sends (SCSI commands and HID command headers, the emulator's "cmd"). Then,
// for each N from 1 to that count, on a fresh drive each time:
//   once    the answer to command N is lost (the drive carries it out, the host times out);
//   from-on every answer from command N on is lost (a drive that went away).
// After each run (faults cleared) it reads the drive's state (emulator/DriveState.h) and
// checks (the fault-free run must report what the sequence means: success, or failure from
// the starts refusedFrom names):
//   1. a reported failure leaves no area open, and no rights, that the start did not have;
//   2. a reported success leaves the passwords, write protection, CD-ROM images and areas
//      as the fault-free run left them;
//   3. a reported failure after the drive's passwords changed says so (admitsPartialChange);
//   4. the emulator still answers, and the next session on the drive opens (nextSession);
//   5. the run's command log, up to its first lost answer, asks what the fault-free run's
//      did (a wrapper left from an earlier run or a prepare would shift N, or leave the
//      last rows losing nothing);
// then the sequence's own verify (the new password opens it, the settings read back whole).
// Each failed row is an ADD_FAILURE naming sequence, mode, start, loss and N.
//
//   sweep::Sequence login;
//   login.name = "Login";
//   login.run = [&](sweep::Run&) { auto w = rig.Open(); return Reported(w->Login(...)); };
//   login.nextSession = [&](sweep::Run&) { return rig.Open() ? "" : "no wrapper"; };
//   login.admitsPartialChange = ...;   // only for sequences that change passwords
//   sweep::FaultSweep sweep(rig.Emulator(), serial, "hid");
//   sweep.Skip("a lost answer to the login leaves it logged in (issue of the disk family)",
//              [](const sweep::Row& r) { return r.start == "locked" && r.command == 3; });
//   sweep.Sweep(login, {{"locked"}, {"unlocked as user", prepareUser}});
//
// With KeepPreparedStarts() the first run from a start state resets the drive, prepares
// it and saves it (`ctl save`); each later run from that start restores it (`ctl restore`)
// instead of preparing it again. Only for prepares that change the drive alone: a save keeps
// the drive, never a file of the host, a wrapper's cache or an emulator-wide switch. A start
// whose prepare leaves a wrapper the runs use says so (StartState::keepable), and one whose
// prepare ends a wrapper an earlier run would leave says how (StartState::leaveHost). A start
// whose state the save does not keep whole (a login the model holds in memory only) is
// prepared for every run as without the setting, with a "[sweep] start ... not kept" line.
//
// A sequence makes its own wrapper in each run (the reset re-plugs the drive, so handles of
// an earlier run are gone) and returns what its last call reported. A skipped row still
// runs: its failure is printed with the reason instead of failing the test, and a skipped
// row that passes is printed too, so that the skip can go once its mend has landed.
//
// A sequence that formats sends a command per sector. With FoldStretches(K) (off unless
// set; over HID a command's report lines are taken as its answer) the sweep reads the
// fault-free run's command log and sweeps N over every command but those inside a run of at
// least K commands of one kind to consecutive sectors (or K pairs of a protected write and
// the read of its reply), answered alike (CommandStretches.h), of which it sweeps the first
// two and the last two: a lost answer at any sector write of one stretch takes the same
// path in the host, so the ends stand for the middle. Each step of a format writes a
// stretch of its own. Each start's summary says how many were folded.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/emulator/EmulatorProcess.h"

namespace sweep {

// What the swept calls reported.
struct Outcome {
    bool ok = false;
    int code = 0;
    std::string message;
};

enum class Loss { kNone, kOnce, kFromOn };

// One run of a sweep.
struct Row {
    std::string sequence, mode, start;
    Loss loss = Loss::kNone;
    unsigned command = 0;  // N, counting from 1; 0 for the fault-free run

    std::string Name() const;
};

// What a sequence's hooks see of the run.
struct Run {
    emutest::EmulatorProcess& emulator;
    const std::string& serial;
    const Row& row;
};

// What a run did, for the sequence's own verify.
struct RunResult {
    Outcome outcome;
    nlohmann::json before, after;  // the drive's state at the start and after the run
    nlohmann::json baseline;       // after the fault-free run
};

struct StartState {
    StartState(std::string name, std::function<bool(Run&)> prepare = nullptr, bool keepable = true,
               std::function<void()> leaveHost = nullptr)
        : name(std::move(name)), prepare(std::move(prepare)), keepable(keepable), leaveHost(std::move(leaveHost))
    {
    }

    std::string name;
    // From the bank state, fault-free; false when the start cannot be made. Null: the bank state.
    std::function<bool(Run&)> prepare;
    // With KeepPreparedStarts: false when the prepare leaves the host holding what the runs
    // use (a wrapper's open session), which a restore of the drive does not give back; such a
    // start is prepared for every run.
    bool keepable;
    // With KeepPreparedStarts, before each restore of the kept drive: leaves the host as the
    // prepare leaves it (an earlier run's wrapper ended), so that a run from a restored drive
    // starts as one from a freshly prepared drive. Null: the runs pick up nothing of the host.
    std::function<void()> leaveHost;
};

struct Sequence {
    std::string name;
    // The calls swept, from the start state; what the last call reported.
    std::function<Outcome(Run&)> run;
    // With faults cleared after a run: opens a new session on the drive (a fresh wrapper);
    // empty when it opened, else what failed. Null when verify opens one itself.
    std::function<std::string(Run&)> nextSession;
    // Whether a failure's status says the drive may hold the change (the step that failed,
    // the new password). Null: a reported failure must leave the passwords as they were.
    std::function<bool(const Outcome&)> admitsPartialChange;
    // After the generic checks, faults cleared: empty, or what is wrong with the drive.
    std::function<std::string(Run&, const RunResult&)> verify;
    // The starts (by name) from which the calls are meant to fail, the drive refusing them.
    // Null: they succeed from every start. A fault-free run that reports otherwise fails the
    // sweep, whose runs would then judge only one side of the call.
    std::function<bool(const std::string& start)> refusedFrom;
};

// What one Sweep call ran: runs tried, rows failed (skipped rows not counted), rows skipped.
struct Tally {
    unsigned commands = 0;  // of the fault-free runs, summed over the start states
    unsigned runs = 0, failed = 0, skipped = 0;
    unsigned folded = 0;  // commands not swept, inside stretches (FoldStretches)
};

// The share of the swept commands one sweep runs: the K-th of every N (K from 0 to N - 1),
// so N runs together sweep each command once. A test too long to run as one is split in
// shares (Shares), each a test of its own; TOLVANE_SWEEP_SHARD="K/N" (decimal digits) splits
// any other when it is run by hand, and a malformed one is printed and ignored. Every share
// still makes each start's fault-free run.
struct Shard {
    unsigned index = 0, count = 1;
};
Shard SweepShard();
// The shares 0/N to N-1/N, and a test name for one ("2of3").
std::vector<Shard> Shares(unsigned count);
std::string ShareName(const Shard& share);
void PrintTo(const Shard& share, std::ostream* os);

class FaultSweep {
public:
    // The drive by serial on the emulator; mode names the transport in rows ("pass-through", "hid").
    FaultSweep(emutest::EmulatorProcess& emulator, std::string serial, std::string mode);

    // Later runs from a prepared start restore the drive saved after its first prepare.
    FaultSweep& KeepPreparedStarts()
    {
        keepStarts_ = true;
        return *this;
    }
    // Rows that match are skipped with the reason (an open issue that names the fault).
    void Skip(std::string reason, std::function<bool(const Row&)> matches);
    // Sweeps only this share of the commands, in place of TOLVANE_SWEEP_SHARD's; the whole
    // (1 of 1) leaves that one.
    FaultSweep& Share(Shard share)
    {
        if (share.count > 1) share_ = share;
        return *this;
    }
    // Folds runs of at least `minimum` like commands to their ends; 0 (the default) sweeps
    // every command.
    void FoldStretches(unsigned minimum) { foldMinimum_ = minimum; }
    // Sweeps the sequence from each start state; prints one summary line per start state.
    Tally Sweep(const Sequence& sequence, const std::vector<StartState>& starts);

    // The checks of one run on the drive's states; empty when it passes. Public for the
    // harness's own tests.
    static std::vector<std::string> Judge(const Sequence& sequence, const RunResult& result);
    // Empty when a faulted run's command log (lines of every drive), up to the drive's first
    // lost answer, asked what the fault-free run's did: the loss hit command N of the
    // sequence, not one of a session left from an earlier run, and one the fault-free run sent.
    static std::string LossLanded(const std::vector<std::string>& freeLog, const std::vector<std::string>& log,
                                  const std::string& serial);

private:
    // Reset and prepare, or restore a kept start; the drive's state, or null with *why.
    nlohmann::json Start(const StartState& start, const Row& row, std::string* why);
    // One run from the start, filling result: the problems found (empty: it passed).
    // A null baseline: this is the fault-free run.
    std::vector<std::string> RunRow(const Sequence& sequence, const StartState& start, const Row& row,
                                    const nlohmann::json& baseline, RunResult& result);
    const std::string* SkipReason(const Row& row) const;
    // The commands to sweep after a fault-free run of `commands` commands; empty with a
    // failure when the run's log does not account for them.
    std::vector<unsigned> Swept(const Row& row, unsigned commands, Tally& tally) const;

    emutest::EmulatorProcess& emulator_;
    std::string serial_, mode_;
    struct SkipRule {
        std::string reason;
        std::function<bool(const Row&)> matches;
    };
    std::vector<SkipRule> skips_;
    bool keepStarts_ = false;
    // The start (sequence and start name) whose prepared drive the emulator keeps, and its state.
    std::string keptStart_;
    nlohmann::json keptState_;
    std::set<std::string> unkept_;  // starts whose state a save does not keep whole
    unsigned foldMinimum_ = 0;
    Shard share_;
    std::vector<std::string> freeLog_;  // the fault-free run's command log
};

}  // namespace sweep
