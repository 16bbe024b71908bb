/*
 * Runs a sequence of calls on an emulated drive over and over, losing the answer to a different
 * command each time, and judges the state the drive is left in. For each start state, Sweep first
 * makes a run without a fault, which gives the baseline state, the number of commands and the log.
 * RunRow then makes the start state anew for each loss, arms it, runs the sequence and returns its
 * problems as text, an empty list being a pass. LossLanded and Swept read freeLog_, so the
 * fault-free run of the same start has to come first.
 */
#include "tests/support/sweep/FaultSweep.h"

#include <charconv>
#include <cstdlib>

#include <gtest/gtest.h>

#include <iostream>
#include <numeric>
#include <sstream>
#include <string_view>
#include <system_error>

#include "tests/support/sweep/CommandStretches.h"

namespace sweep {
namespace {

// Stands in for an area the state before the run does not list. It needs both keys, since Judge
// reads "rights" from it through a const reference, where nlohmann's operator[] must find the key.
const nlohmann::json kClosed = {{"open", false}, {"rights", "none"}};

// Orders rights so that Judge can tell a rise from a fall: none is 0, user 1, any other string 2.
// A value that is no string counts as none.
int Rank(const nlohmann::json& rights)
{
    const std::string r = rights.is_string() ? rights.get<std::string>() : "none";
    return r == "none" ? 0 : r == "user" ? 1 : 2;
}

bool Open(const nlohmann::json& area)
{
    return area.value("open", false);
}

// "name: before -> after" for each key of two objects whose values differ.
std::string Differences(const nlohmann::json& before, const nlohmann::json& after)
{
    std::string text;
    const auto note = [&](const std::string& key, const nlohmann::json& from, const nlohmann::json& to) {
        text += (text.empty() ? "" : "; ") + key + ": " + from.dump() + " -> " + to.dump();
    };
    // Finds changed and added keys; an added one is shown as coming from null.
    for (const auto& [key, value] : after.items()) {
        const nlohmann::json from = before.contains(key) ? before[key] : nlohmann::json();
        if (from != value) note(key, from, value);
    }
    // Keys that are gone need a pass of their own, as the first loop walks only the keys of
    // `after`.
    for (const auto& [key, value] : before.items()) {
        if (!after.contains(key)) note(key, value, nullptr);
    }
    return text;
}

std::string Joined(const std::vector<std::string>& problems)
{
    std::string text;
    for (const std::string& p : problems) text += "\n  " + p;
    return text;
}

std::string Reported(const Outcome& o)
{
    return "code " + std::to_string(o.code) + " \"" + o.message + "\"";
}

// Two words, so Asked, which splits a line at blanks, has to join its last two to find it.
constexpr std::string_view kLost = "answer lost";

// What a log line asked of the drive, without what came back (status, code, notes), and of
// its command bytes only the kind: the rest may carry a session's nonce or a MAC.
std::string Asked(const std::string& line)
{
    std::istringstream words(line.substr(0, line.find(" -> ")));
    std::vector<std::string> asked;
    for (std::string word; words >> word;) {
        // Cuts only words made wholly of lowercase hex digits: "f3011100aabbccdd" becomes
        // "f3011100", while a word such as "hid.write" stays whole.
        if (word.size() > kKindHexDigits && word.find_first_not_of("0123456789abcdef") == std::string::npos) {
            word.resize(kKindHexDigits);
        }
        asked.push_back(std::move(word));
    }
    const std::size_t n = asked.size();
    // Strips from the end inwards: a line ending in "status S answer lost" loses both pairs, which
    // the other order would not manage, as "status" would not yet be the last word but one.
    if (n >= 2 && asked[n - 2] + " " + asked[n - 1] == kLost) asked.resize(n - 2);
    if (asked.size() >= 2 && asked[asked.size() - 2] == "status") asked.resize(asked.size() - 2);
    std::string text;
    for (const std::string& word : asked) text += (text.empty() ? "" : " ") + word;
    return text;
}

std::vector<std::string> LinesOf(const std::vector<std::string>& log, const std::string& serial)
{
    std::vector<std::string> lines;
    for (const std::string& line : log) {
        // The blank after the serial keeps out a drive whose longer serial begins with this one;
        // the size test comes first so that the index stays in range.
        if (line.size() > serial.size() && line.starts_with(serial) && line[serial.size()] == ' ') lines.push_back(line);
    }
    return lines;
}

}  // namespace

std::string Row::Name() const
{
    std::string name = sequence + " [" + mode + "] from " + start + ", ";
    switch (loss) {
    case Loss::kNone: return name + "no fault";
    case Loss::kOnce: return name + "answer " + std::to_string(command) + " lost once";
    case Loss::kFromOn: return name + "answers from " + std::to_string(command) + " on lost";
    }
    return name;
}

FaultSweep::FaultSweep(emutest::EmulatorProcess& emulator, std::string serial, std::string mode)
    : emulator_(emulator), serial_(std::move(serial)), mode_(std::move(mode)), share_(SweepShard())
{
}

// A matching row still runs and is printed; the rule only keeps its problems from failing the
// test.
void FaultSweep::Skip(std::string reason, std::function<bool(const Row&)> matches)
{
    skips_.push_back({std::move(reason), std::move(matches)});
}

// The first matching rule in the order added wins. The pointer leads into skips_, so it should not
// be held while rules are added.
const std::string* FaultSweep::SkipReason(const Row& row) const
{
    for (const SkipRule& rule : skips_) {
        if (rule.matches(row)) return &rule.reason;
    }
    return nullptr;
}

// A reported failure is held against the state before the run: no area newly open, no rights
// raised, no password change unless the sequence admits it. A reported success is held against the
// fault-free run's end state instead. An area that a failed run closes is no problem.
std::vector<std::string> FaultSweep::Judge(const Sequence& sequence, const RunResult& r)
{
    std::vector<std::string> problems;
    if (!r.outcome.ok) {
        for (const auto& [name, area] : r.after["areas"].items()) {
            const nlohmann::json& was = r.before["areas"].contains(name) ? r.before["areas"][name] : kClosed;
            if (Open(area) && !Open(was)) problems.push_back("reported failure but left " + name + " open");
            if (Rank(area["rights"]) > Rank(was["rights"])) {
                problems.push_back("reported failure but left " + area["rights"].dump() + " rights on " + name);
            }
        }
        const bool admitted = sequence.admitsPartialChange && sequence.admitsPartialChange(r.outcome);
        if (r.after["passwords"] != r.before["passwords"] && !admitted) {
            problems.push_back("reported failure (" + Reported(r.outcome) +
                               ") without saying the drive took the change: " +
                               Differences(r.before["passwords"], r.after["passwords"]));
        }
        return problems;
    }
    for (const char* key : {"areas", "passwords", "writeProtect", "luns"}) {
        if (r.after[key] != r.baseline[key]) {
            problems.push_back(std::string("reported success but ") + key + " differ from the fault-free run: " +
                               (r.after[key].is_object() ? Differences(r.baseline[key], r.after[key]) : r.after[key].dump()));
        }
    }
    return problems;
}

// Checks that the loss hit the command it was meant for. Both logs are walked in step up to the
// first lost answer, and each request up to and including that one must ask the same. Later lines
// are not compared, since the host may go another way after the loss.
std::string FaultSweep::LossLanded(const std::vector<std::string>& freeLog, const std::vector<std::string>& log,
                                  const std::string& serial)
{
    const std::vector<std::string> free = LinesOf(freeLog, serial), faulted = LinesOf(log, serial);
    for (std::size_t i = 0; i < faulted.size(); ++i) {
        // Most lines before the loss are the fault-free run's to the byte.
        if (i >= free.size() || (faulted[i] != free[i] && Asked(faulted[i]) != Asked(free[i]))) {
            return "the run's request " + std::to_string(i + 1) + " (" + faulted[i] + ") is not the fault-free run's (" +
                   (i < free.size() ? free[i] : "none") + "): the count of commands is off";
        }
        if (faulted[i].find(kLost) != std::string::npos) return "";
    }
    // Also reached when the faulted run logged nothing for this drive.
    return "no answer was lost: the run sent fewer commands than the fault-free run";
}

// Returns the drive's state once the start is made, or null with the reason in *why. Only one
// start is kept at a time, as the emulator holds one saved copy per drive.
nlohmann::json FaultSweep::Start(const StartState& start, const Row& row, std::string* why)
{
    // The line break keeps the two names apart: "a" with "bc" and "ab" with "c" give different
    // keys.
    const std::string key = row.sequence + "\n" + start.name;
    // A start without prepare gains nothing from being kept, as a reset alone makes it.
    const bool keep = keepStarts_ && start.prepare && start.keepable && !unkept_.contains(key);
    if (keep && keptStart_ == key) {
        if (start.leaveHost) start.leaveHost();
        // Another save on the drive since (another sweep's) shows as a state not the kept one.
        if (!emulator_.RestoreDrive(serial_)) {
            *why = "the drive cannot be restored: " + emulator_.LastError();
            return nullptr;
        }
        // Any other state falls through, and the start is made from a reset again.
        if (nlohmann::json state = emulator_.State(serial_); state == keptState_) return state;
    }
    // Forgotten before the drive is touched: if a step below fails, or SaveDrive replaces the
    // copy, no later row takes the old key for a valid one.
    keptStart_.clear();
    if (!emulator_.ResetDrive(serial_)) {
        *why = "the drive cannot be reset: " + emulator_.LastError();
        return nullptr;
    }
    Run run{emulator_, serial_, row};
    if (start.prepare && !start.prepare(run)) {
        *why = "the start state cannot be made";
        return nullptr;
    }
    nlohmann::json state = emulator_.State(serial_);
    if (state.is_null()) {
        *why = "no state of the drive: " + emulator_.LastError();
        return state;
    }
    if (!keep) return state;
    if (!emulator_.SaveDrive(serial_)) {
        *why = "the drive cannot be saved: " + emulator_.LastError();
        return nullptr;
    }
    nlohmann::json saved = emulator_.State(serial_);
    // Saving re-plugs the drive, which can change its state. The copy is kept only if the drive
    // reads the same before and after; otherwise rows restored from it would start differently
    // from the prepared one.
    if (saved == state) {
        keptStart_ = key;
        keptState_ = saved;
        return saved;
    }
    std::cout << "[sweep] start \"" << start.name << "\" of " << row.sequence
              << " not kept, a save changes it: " << Differences(state, saved) << std::endl;
    // Entered before the call below, so that `keep` is false there and the recursion ends after
    // one level. The start is made again because the save has altered the drive.
    unkept_.insert(key);
    return Start(start, row, why);
}

// A null baseline marks the fault-free run. When a step fails before the end state is read,
// result.after stays null, which Sweep takes as the sign to stop.
std::vector<std::string> FaultSweep::RunRow(const Sequence& sequence, const StartState& start, const Row& row,
                                            const nlohmann::json& baseline, RunResult& result)
{
    std::string why;
    result.before = Start(start, row, &why);
    if (result.before.is_null()) return {why};
    if (row.loss != Loss::kNone) {
        const unsigned count = row.loss == Loss::kOnce ? 1 : 0;
        // Armed after Start, because a reset or restore clears faults and the commands of prepare
        // would be counted. For command 3, After(2) lets two pass and the third loses its answer;
        // command must be at least 1, or the subtraction wraps.
        if (!emulator_.Arm(emutest::Fault(serial_, "cmd", "lose-answer", count).After(row.command - 1))) {
            return {"the fault cannot be armed: " + emulator_.LastError()};
        }
    }
    Run run{emulator_, serial_, row};
    // Drops the lines of the start state, so that the log's first command is the sequence's first,
    // numbered as the fault counts.
    if (!emulator_.ClearCommandLog()) return {"the command log cannot be cleared: " + emulator_.LastError()};
    result.outcome = sequence.run(run);
    std::vector<std::string> log = emulator_.CommandLog(true);
    // Cleared before nextSession and verify run: with answers lost from a command on, theirs would
    // be lost too.
    if (!emulator_.ClearFaults(serial_)) return {"the emulator stopped answering: " + emulator_.LastError()};
    result.after = emulator_.State(serial_);
    if (result.after.is_null()) return {"no state of the drive: " + emulator_.LastError()};
    // The fault-free run is its own baseline, so Judge's success comparison finds nothing in it.
    result.baseline = baseline.is_null() ? result.after : baseline;
    std::vector<std::string> problems = Judge(sequence, result);
    if (row.loss == Loss::kNone) {
        freeLog_ = std::move(log);
    } else if (const std::string off = LossLanded(freeLog_, log, serial_); !off.empty()) {
        problems.push_back(off);
    }
    // Runs after the end state and log were taken, so its own commands show in neither.
    if (const std::string opened = sequence.nextSession ? sequence.nextSession(run) : ""; !opened.empty()) {
        problems.push_back("the next session does not open: " + opened);
    }
    if (sequence.verify) {
        if (const std::string wrong = sequence.verify(run, result); !wrong.empty()) problems.push_back(wrong);
    }
    // The heading goes in only when something is wrong, since an empty list means a pass.
    if (!problems.empty()) problems.insert(problems.begin(), "reported " + std::string(result.outcome.ok ? "success" : "failure") +
                                                                 ", " + Reported(result.outcome));
    return problems;
}

// Gives the command numbers, from 1, whose answers are to be lost. A fold minimum of 0 turns
// folding off and sweeps them all.
std::vector<unsigned> FaultSweep::Swept(const Row& row, unsigned commands, Tally& tally) const
{
    std::vector<unsigned> all(commands);
    std::iota(all.begin(), all.end(), 1u);
    if (foldMinimum_ == 0) return all;
    const Stretches stretches = sweep::FoldStretches(freeLog_, serial_, foldMinimum_);
    // The log is counted against the drive's own counter: with lines missing, the folded numbers
    // would point at the wrong commands. No command is swept then, and the test fails.
    if (stretches.commands != commands) {
        ADD_FAILURE() << row.Name() << ": its command log holds " << stretches.commands << " commands of "
                      << commands << " (folding needs a log that kept them all)";
        return {};
    }
    tally.folded = stretches.folded;
    return stretches.swept;
}

// Only starts swept to the end enter the total; an early return leaves out the counts of the one
// under way.
Tally FaultSweep::Sweep(const Sequence& sequence, const std::vector<StartState>& starts)
{
    Tally total;
    for (const StartState& start : starts) {
        Tally tally;
        const auto judge = [&](const Row& row, const std::vector<std::string>& problems) {
            ++tally.runs;
            const std::string* reason = SkipReason(row);
            // Counts rows a rule matches, whether they pass or not.
            if (reason) ++tally.skipped;
            if (problems.empty()) {
                if (reason) std::cout << "[sweep] skipped row passes now: " << row.Name() << " (" << *reason << ")\n";
                return;
            }
            if (reason) {
                std::cout << "[sweep] skipped: " << row.Name() << " (" << *reason << ")" << Joined(problems) << "\n";
                return;
            }
            ++tally.failed;
            ADD_FAILURE() << row.Name() << Joined(problems);
        };
        const Row row{sequence.name, mode_, start.name, Loss::kNone, 0};
        RunResult free;
        judge(row, RunRow(sequence, start, row, nullptr, free));
        if (free.after.is_null()) {
            ADD_FAILURE() << row.Name() << ": the sweep cannot go on without the fault-free run";
            return total;
        }
        // Equal means the wrong way round: a success where refusal was expected, or a failure
        // where it was not. The sweep goes on all the same.
        if (const bool refused = sequence.refusedFrom && sequence.refusedFrom(start.name); free.outcome.ok == refused) {
            ADD_FAILURE() << row.Name() << ": the fault-free run reported " << Reported(free.outcome) << " ("
                          << (free.outcome.ok ? "success" : "failure") << "), where the calls are meant to "
                          << (refused ? "fail" : "succeed");
        }
        // The drive's counter runs on from the start state, so the difference is the sequence's
        // share: 120 before and 163 after give commands 1 to 43.
        tally.commands = free.after["commands"].get<unsigned>() - free.before["commands"].get<unsigned>();
        std::vector<unsigned> swept = Swept(row, tally.commands, tally);
        if (share_.count > 1) {
            std::vector<unsigned> share;
            // Deals the swept commands out in turn: with 7 of them, share 1 of 3 takes positions 1
            // and 4, the commands 2 and 5 when nothing is folded. Together the shares cover each
            // command once, and each share makes its own fault-free run.
            for (std::size_t i = share_.index; i < swept.size(); i += share_.count) share.push_back(swept[i]);
            swept = std::move(share);
        }
        std::cout << "[sweep] " << row.Name() << ": " << tally.commands << " commands";
        if (foldMinimum_ != 0) std::cout << ", " << tally.folded << " folded";
        std::cout << std::endl;
        for (const unsigned n : swept) {
            for (const Loss loss : {Loss::kOnce, Loss::kFromOn}) {
                const Row faulted{sequence.name, mode_, start.name, loss, n};
                RunResult result;
                judge(faulted, RunRow(sequence, start, faulted, free.after, result));
                if (result.after.is_null()) return total;  // the emulator or the drive is gone: nothing more to learn
            }
        }
        std::cout << "[sweep] " << sequence.name << " mode=" << mode_ << " start=\"" << start.name
                  << "\" commands=" << tally.commands << " runs=" << tally.runs << " failed=" << tally.failed
                  << " skipped=" << tally.skipped;
        if (foldMinimum_ != 0) std::cout << " folded=" << tally.folded;
        std::cout << "\n";
        total.commands += tally.commands;
        total.runs += tally.runs;
        total.failed += tally.failed;
        total.skipped += tally.skipped;
        total.folded += tally.folded;
    }
    return total;
}

// Reads the share as K/N, K counting from 0. An unset or malformed variable gives the default
// share.
Shard SweepShard()
{
    const char* text = std::getenv("TOLVANE_SWEEP_SHARD");
    if (text == nullptr) return {};
    const std::string_view value(text);
    const std::size_t slash = value.find('/');
    // Takes a part only if it is digits from end to end: an empty text, a sign, a blank, trailing
    // letters or a number too large for unsigned is refused.
    const auto number = [](std::string_view digits, unsigned& out) {
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
        return !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
    };
    Shard shard;
    // K below N also rules out N = 0; "2/3" is the last share of three, "3/3" is refused.
    if (slash == std::string_view::npos || !number(value.substr(0, slash), shard.index) ||
        !number(value.substr(slash + 1), shard.count) || shard.index >= shard.count) {
        std::cout << "[sweep] TOLVANE_SWEEP_SHARD=\"" << value << "\" is not K/N with K < N: every row runs\n";
        return {};
    }
    std::cout << "[sweep] shard " << shard.index << " of " << shard.count << ": every " << shard.count
              << "th swept command from the " << shard.index << "th (from 0)\n";
    return shard;
}

// All shares of a sweep split `count` ways; none for 0.
std::vector<Shard> Shares(unsigned count)
{
    std::vector<Shard> shares;
    for (unsigned i = 0; i < count; ++i) shares.push_back({i, count});
    return shares;
}

// Counts from 1, unlike the variable: index 0 of 4 is "1of4". It holds only letters and digits, as
// GoogleTest asks of parameter names.
std::string ShareName(const Shard& share)
{
    return std::to_string(share.index + 1) + "of" + std::to_string(share.count);
}

// GoogleTest finds this by argument-dependent lookup when it prints a Shard, so it has to stay in
// the type's namespace.
void PrintTo(const Shard& share, std::ostream* os)
{
    *os << ShareName(share);
}

}  // namespace sweep
