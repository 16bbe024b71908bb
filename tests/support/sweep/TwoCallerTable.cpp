#include "tests/support/sweep/TwoCallerTable.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/support/sweep/CommandStretches.h"
#include "tests/support/sweep/FaultSweep.h"

extern char** environ;

namespace sweep {
namespace {

// A caller's process, its standard output and error read into a CallerRun by a thread of
// its own, which calls onWait for each line that says the caller waits for a lock.
class CallerProcess {
public:
    CallerProcess(const std::vector<std::string>& argv, std::function<void()> onWait) : onWait_(std::move(onWait))
    {
        int fds[2] = {-1, -1};
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        reader_ = std::thread([this, fd = fds[0]] { Read(fd); });
    }
    ~CallerProcess() { Wait(); }
    CallerProcess(const CallerProcess&) = delete;
    CallerProcess& operator=(const CallerProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // Waits for the process and its output; what it said.
    const CallerRun& Wait()
    {
        if (pid_ > 0) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
        if (reader_.joinable()) reader_.join();
        return run_;
    }

private:
    void Read(int fd)
    {
        std::string pending;
        char chunk[4096];
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            pending.append(chunk, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                Line(pending.substr(0, end));
            }
        }
        if (!pending.empty()) Line(pending);
        ::close(fd);
    }
    void Line(const std::string& line)
    {
        run_.output += line + "\n";
        if (line.rfind("outcome ", 0) == 0) run_.code = std::atoi(line.c_str() + 8);
        if (onWait_ && line.find(kWaitLine) != std::string::npos) onWait_();
    }

    std::function<void()> onWait_;
    pid_t pid_ = -1;
    std::thread reader_;
    CallerRun run_;
};

std::string Said(const char* who, const CallerRun& run)
{
    return std::string(who) + " answered " + std::to_string(run.code) + ":\n" + run.output;
}

}  // namespace

CallerRun RunCaller(const std::vector<std::string>& argv)
{
    CallerProcess caller(argv, nullptr);
    return caller.Wait();
}

std::vector<std::string> TwoCallerTable::RunRow(const CallerPair& pair, unsigned command, PairRun& run)
{
    run.command = command;
    if (!emulator_.ResetDrive(serial_)) return {"the drive does not reset: " + emulator_.LastError()};
    if (pair.prepare && !pair.prepare()) return {"the start cannot be made"};
    run.before = emulator_.State(serial_);
    if (command > 0 && !emulator_.Arm(emutest::Fault(serial_, "cmd", "park").After(command - 1))) {
        return {"the park is refused: " + emulator_.LastError()};
    }
    std::vector<std::string> problems;
    {
        CallerProcess first(pair.first, nullptr);
        bool parked = true;
        if (command > 0) {
            const nlohmann::json reply =
                emulator_.Control({{"op", "await-park"}, {"serial", serial_}, {"pid", first.Pid()}});
            parked = reply.value("parked", false);
        } else {
            first.Wait();
        }
        // A second caller that waits for a lock cannot finish while the first is parked.
        CallerProcess second(pair.second, [this] { emulator_.Control({{"op", "release"}, {"serial", serial_}}); });
        run.second = second.Wait();
        run.first = first.Wait();
        if (!parked) problems.push_back("the first caller ended before its command " + std::to_string(command));
    }
    emulator_.ClearFaults(serial_);
    run.after = emulator_.State(serial_);
    // A failed sequence's rule of the sweeps, for the pair: nothing more open than it began
    // (the passwords are the verify's to judge).
    Sequence pairAsOne;
    pairAsOne.admitsPartialChange = [](const Outcome&) { return true; };
    RunResult asOne;
    asOne.before = run.before;
    asOne.after = run.after;
    for (const std::string& p : FaultSweep::Judge(pairAsOne, asOne)) problems.push_back(p);
    if (pair.verify) {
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
        if (!emulator_.ResetDrive(serial_) || (pair.prepare && !pair.prepare())) {
            ADD_FAILURE() << pair.name << ": the start cannot be made";
            return tally;
        }
        const unsigned before = emulator_.State(serial_).value("commands", 0u);
        emulator_.ClearCommandLog();
        {
            CallerProcess first(pair.first, nullptr);
            counted.first = first.Wait();
        }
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
        std::erase_if(positions, [&](unsigned n) { return n <= tally.commands - pair.lastCommands; });
    }
    if (pair.spread > 1 && positions.size() > pair.spread) {
        std::vector<unsigned> spread;
        for (unsigned i = 0; i < pair.spread; ++i) spread.push_back(positions[i * (positions.size() - 1) / (pair.spread - 1)]);
        positions = std::move(spread);
    }
    tally.positions = static_cast<unsigned>(positions.size());
    PairRun alone;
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
