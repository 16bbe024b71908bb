/*
 * Starts a program by fork and execv with its descriptors rewired, ends it with the owning object,
 * and reads single lines from a descriptor against a deadline. The argument array is built before
 * the fork, because the child may not allocate.
 */
#include "tests/support/testserver/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>

namespace testserver {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, int fd3, int output)
{
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') throw std::invalid_argument("program path not absolute");
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Close-on-exec drops this descriptor in the new program, while its dup2 copies stay open.
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int out = output >= 0 ? output : null;

    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(null, 0);
        dup2(out, 1);
        dup2(out, 2);
        if (fd3 == 3) fcntl(3, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
        // Filled last: if null or out is itself descriptor 3, it has already been copied.
        if (fd3 >= 0 && fd3 != 3) dup2(fd3, 3);
        execv(args[0], args.data());
        // Skips the exit handlers and buffered output inherited from the parent.
        _exit(127);
    }
    if (null >= 0) close(null);
    if (pid_ < 0) throw std::runtime_error("fork failed");
}

ChildProcess::~ChildProcess()
{
    // kill with -1 or 0 would signal many processes instead of one.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::string ReadLine(int fd, int timeoutSeconds)
{
    // One deadline covers the whole line, so slow single bytes do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        // A negative timeout would make poll wait forever.
        const int polled = poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) throw std::runtime_error("no line within the time");
        char c = 0;
        // Reading single bytes leaves whatever follows the line feed for the next call.
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw std::runtime_error("closed before a whole line");
        if (c == '\n') return line;
        line.push_back(c);
    }
}

}  // namespace testserver
