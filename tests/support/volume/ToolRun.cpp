/*
 * Starts a tool with posix_spawn, gathers its output through one pipe until end of file, then
 * reaps it and keeps its exit status. A failure to start leaves the result at its defaults instead
 * of throwing.
 */
#include "tests/support/volume/ToolRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

extern char** environ;

namespace volumetest {

std::vector<std::string> ToolOutput::Lines() const
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

ToolOutput RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
{
    ToolOutput result;
    int pipeFds[2];
    if (argv.empty() || pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // posix_spawn finds the end of argv and of the environment by a null pointer.
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    // Descriptors 1 and 2 made by dup2 survive the exec, while the pipe's own ends are
    // close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end before reading, or read would never report end of file.
    close(pipeFds[1]);
    if (spawned == 0) {
        char chunk[4096];
        for (;;) {
            const ssize_t got = read(pipeFds[0], chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            result.output.append(chunk, static_cast<std::size_t>(got));
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A tool killed by a signal has no exit code, so -1 stays.
        if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    }
    close(pipeFds[0]);
    return result;
}

}  // namespace volumetest
