/*
 * Prepares and saves one drive state, lets the first caller run alone from it to count its
 * commands, and turns that count or the command log into a list of positions. Each position then
 * becomes one row: the saved drive is restored, the two processes overlap at that command, and the
 * states before and after are judged. The save must come before the first row, since rows begin
 * with the restore. Rows hand back their problems as text, and only the reporting step turns them
 * into test failures, so one bad row does not stop the others.
 */
#include "tests/support/sweep/TwoCallerTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/WatchedProcess.h"
#include "tests/support/sweep/CommandStretches.h"
#include "tests/support/sweep/FaultSweep.h"

namespace sweep {
namespace {

// What a caller's process said: the code of its last outcome line.
CallerRun Taken(const testsupport::WatchedProcess::Ended& ended)
{
    // Stays -1 when no outcome line is found; a later outcome line overwrites an earlier one.
    CallerRun run{-1, ended.output};
    for (std::size_t at = 0; (at = run.output.find("outcome ", at)) != std::string::npos; at += 8) {
        // Only a match at the start of a line counts, so the word inside a log message is passed
        // over; "outcome 12 denied" gives 12.
        if (at == 0 || run.output[at - 1] == '\n') run.code = std::atoi(run.output.c_str() + at + 8);
    }
    return run;
}

std::string Said(const char* who, const CallerRun& run)
{
    return std::string(who) + " answered " + std::to_string(run.code) + ":\n" + run.output;
}

}  // namespace

CallerRun RunCaller(const std::vector<std::string>& argv)
{
    testsupport::WatchedProcess caller(argv);
    return Taken(caller.Wait());
}

std::vector<std::string> TwoCallerTable::RunRow(const CallerPair& pair, unsigned command, PairRun& run)
{
    run.command = command;
    if (!emulator_.RestoreDrive(serial_)) return {"the drive's start does not come back: " + emulator_.LastError()};
    run.before = emulator_.State(serial_);
    // N counts from 1 while After takes the commands to let through first: N = 3 arms After(2).
    if (command > 0 && !emulator_.Arm(emutest::Fault(serial_, "cmd", "park").After(command - 1))) {
        return {"the park is refused: " + emulator_.LastError()};
    }
    std::vector<std::string> problems;
    {
        // Both process objects end with this block, before the faults are cleared and the final
        // state is read.
        testsupport::WatchedProcess first(pair.first);
        bool parked = true;
        if (command > 0) {
            const nlohmann::json reply =
                emulator_.Control({{"op", "await-park"}, {"serial", serial_}, {"pid", first.Pid()}});
            parked = reply.value("parked", false);
        } else {
            first.Wait();
        }
        testsupport::WatchedProcess second(pair.second);
        // A second caller that waits for a lock cannot finish while the first is parked.
        if (command > 0 && second.WaitForLine(kWaitLine)) emulator_.Control({{"op", "release"}, {"serial", serial_}});
        run.second = Taken(second.Wait());
        // With command 0 the first was already waited for above, so Wait must be able to return
        // its result twice.
        run.first = Taken(first.Wait());
        if (!parked) problems.push_back("the first caller ended before its command " + std::to_string(command));
    }
    emulator_.ClearFaults(serial_);
    run.after = emulator_.State(serial_);
    // A failed sequence's rule of the sweeps, for the pair: nothing more open than it began
    // (the passwords are the verify's to judge).
    Sequence pairAsOne;
    // The outcome passed to Judge keeps its default ok = false, so the pair is held to the rules
    // for a reported failure; this hook lifts the password rule.
    pairAsOne.admitsPartialChange = [](const Outcome&) { return true; };
    RunResult asOne;
    asOne.before = run.before;
    asOne.after = run.after;
    for (const std::string& p : FaultSweep::Judge(pairAsOne, asOne)) problems.push_back(p);
    if (pair.verify) {
        // The after state is already taken, so a session that verify opens does not show in it.
        if (const std::string wrong = pair.verify(run); !wrong.empty()) problems.push_back(wrong);
    }
    return problems;
}

PairTally TwoCallerTable::Run(const CallerPair& pair)
{
    PairTally tally;
    PairRun counted;
    const auto reportRow = [&](const PairRun& run, const std::vector<std::string>& problems) {
        ++tally.runs;
        if (problems.empty()) return;
        ++tally.failed;
        std::string text;
        for (const std::string& p : problems) text += "\n  " + p;
        ADD_FAILURE() << pair.name << ", first parked at its command " << run.command << ":" << text << "\n"
                      << Said("first", run.first) << Said("second", run.second);
    };
    // The counting run: the first alone, its commands logged, then the second.
    {
        if (!emulator_.ResetDrive(serial_) || (pair.prepare && !pair.prepare()) || !emulator_.SaveDrive(serial_)) {
            ADD_FAILURE() << pair.name << ": the start cannot be made: " << emulator_.LastError();
            return tally;
        }
        // The drive's counter also holds what the prepare sent, so the difference is taken: 40
        // before and 52 after make 12 commands.
        const unsigned before = emulator_.State(serial_).value("commands", 0u);
        emulator_.ClearCommandLog();
        counted.first = RunCaller(pair.first);
        tally.commands = emulator_.State(serial_).value("commands", 0u) - before;
    }
    const std::vector<std::string> log = emulator_.CommandLog(true);
    std::vector<unsigned> positions;
    if (pair.foldMinimum > 0) {
        positions = FoldStretches(log, serial_, pair.foldMinimum).swept;
    } else {
        for (unsigned n = 1; n <= tally.commands; ++n) positions.push_back(n);
    }
    if (pair.lastCommands > 0 && tally.commands > pair.lastCommands) {
        // With 50 commands and lastCommands 10, positions 1 to 40 go and those from 41 on stay.
        std::erase_if(positions, [&](unsigned n) { return n <= tally.commands - pair.lastCommands; });
    }
    if (pair.spread > 1 && positions.size() > pair.spread) {
        std::vector<unsigned> spread;
        // Multiplying before dividing keeps both ends: 11 positions with spread 4 give indexes 0,
        // 3, 6 and 10.
        for (unsigned i = 0; i < pair.spread; ++i) spread.push_back(positions[i * (positions.size() - 1) / (pair.spread - 1)]);
        positions = std::move(spread);
    }
    tally.positions = static_cast<unsigned>(positions.size());
    PairRun alone;
    // The row is passed by reference, so RunRow has filled it before the report reads it. This
    // unparked row counts as a run too: 4 positions make 5 runs.
    reportRow(alone, RunRow(pair, 0, alone));
    for (const unsigned n : positions) {
        PairRun run;
        reportRow(run, RunRow(pair, n, run));
    }
    std::printf("[two callers] %s on %s: %u commands of the first, %u positions, %u runs, %u failed\n",
                pair.name.c_str(), serial_.c_str(), tally.commands, tally.positions, tally.runs, tally.failed);
    return tally;
}

}  // namespace sweep
