// The two-caller table: pairs of callers started on one drive from two processes, the
// emulator holding the first caller's answer to its command N (the fault kind "park") until
// the second has finished, for each N the first sends; judged by the drive's own state as
// the fault sweeps are.
//
// For each N, from the drive as the pair's prepare left it (made once from the bank state,
// kept with `ctl save`, put back with `ctl restore` before each run): the park is
// armed at the first caller's command N, the first caller starts, and once its answer is
// parked (`ctl await-park`) the second starts. The park ends when the second caller's
// process ends, or as soon as the second says it waits for a lock (a line with
// kWaitLine): the first may hold it, and cannot let go while parked. Then both run to
// their ends. Each caller is a process of the client program, whose last line is
// "outcome CODE MESSAGE". After both (faults cleared) the table checks:
//   1. the drive is no more open, and grants no more rights, than it began;
//   2. the pair's verify (every write that answered 0 reads back in a later session);
//   3. no hang: every wait of the callers is bounded, and a park ends with the second caller.
//
//   sweep::CallerPair pair{"settings x settings", {client, lib, "5104", "J", "av"}, {..., "ovms"}};
//   pair.verify = [&](const sweep::PairRun& run) { return ReadsBack(run); };
//   sweep::TwoCallerTable table(emulator, serial);
//   const sweep::PairTally tally = table.Run(pair);
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/emulator/EmulatorProcess.h"

namespace sweep {

// What a library logs when a named mutex it needs is held by another caller.
inline constexpr const char* kWaitLine = "is held elsewhere: waiting";

// What one caller's process said: its outcome line's code (-1 without one) and all it printed.
struct CallerRun {
    int code = -1;
    std::string output;
};

// Runs one caller's command line to its end (a prepare's or a verify's session).
CallerRun RunCaller(const std::vector<std::string>& argv);

struct PairRun {
    unsigned command = 0;  // N of the first caller; 0 for the counting run (the first alone, then the second)
    CallerRun first, second;
    nlohmann::json before, after;  // the drive's state
};

struct CallerPair {
    CallerPair(std::string pairName, std::vector<std::string> firstCaller, std::vector<std::string> secondCaller)
        : name(std::move(pairName)), first(std::move(firstCaller)), second(std::move(secondCaller))
    {
    }

    std::string name;
    std::vector<std::string> first, second;  // each caller's command line
    // From the bank state, fault-free, once: every run starts from what it leaves. False when
    // the start cannot be made.
    std::function<bool()> prepare;
    // After both ended, faults cleared: empty, or what is wrong with the drive.
    std::function<std::string(const PairRun&)> verify;
    // Folds runs of like commands of the first caller to their ends (CommandStretches.h); 0:
    // every command is a position.
    unsigned foldMinimum = 0;
    // At most this many positions, spread evenly over those (the first and the last kept); 0:
    // all. A settings session is a load, a write and its read-back per property: a park
    // anywhere in one phase lets the second caller in at that phase.
    unsigned spread = 0;
    // Only the first caller's last commands are positions (0: all): a caller's session on
    // the drive comes after its wrapper has found and opened the drive.
    unsigned lastCommands = 0;
};

struct PairTally {
    unsigned commands = 0;  // the first caller's, alone
    unsigned positions = 0, runs = 0, failed = 0;
};

class TwoCallerTable {
public:
    TwoCallerTable(emutest::EmulatorProcess& emulator, std::string serial)
        : emulator_(emulator), serial_(std::move(serial))
    {
    }

    // The counting run, then one run per position; each failed row is an ADD_FAILURE naming
    // the pair and N. Prints one summary line.
    PairTally Run(const CallerPair& pair);

private:
    // One run: parked at the first caller's command N (0: none, the callers one after the other).
    std::vector<std::string> RunRow(const CallerPair& pair, unsigned command, PairRun& run);

    emutest::EmulatorProcess& emulator_;
    std::string serial_;
};

}  // namespace sweep
