/*
 * Spawns a program with both output streams on one pipe and collects what it prints on a reader
 * thread. The reader adds to ended_.output under mutex_ and signals changed_, which wakes
 * WaitForLine; end of file sets closed_, so a waiter does not hang. Wait reaps the child, then
 * joins the reader, after which the output can be read without the lock.
 */
#include "tests/support/WatchedProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace testsupport {

WatchedProcess::WatchedProcess(const std::vector<std::string>& argv)
{
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        closed_ = true;
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // After a failed spawn the reader still starts, finds the pipe at its end and sets closed_;
    // Wait then gives status -1.
    if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    reader_ = std::thread([this, fd = fds[0]] { Read(fd); });
}

void WatchedProcess::Read(int fd)
{
    std::string pending;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        pending.append(chunk, static_cast<std::size_t>(n));
        const std::size_t whole = pending.rfind('\n');
        // After "ab\ncd" the output gains "ab\n", while "cd" stays in pending for the next read.
        if (whole == std::string::npos) continue;
        std::lock_guard lock(mutex_);
        ended_.output.append(pending, 0, whole + 1);
        pending.erase(0, whole + 1);
        changed_.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    if (!pending.empty()) ended_.output += pending + "\n";
    closed_ = true;
    changed_.notify_all();
}

bool WatchedProcess::WaitForLine(std::string_view text)
{
    std::unique_lock lock(mutex_);
    bool found = false;
    changed_.wait(lock, [&] { return (found = ended_.output.find(text) != std::string::npos) || closed_; });
    return found;
}

const WatchedProcess::Ended& WatchedProcess::Wait()
{
    if (pid_ > 0) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // Keeps a second Wait, such as the destructor's, from waiting on a reaped process.
        pid_ = -1;
        ended_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (reader_.joinable()) reader_.join();
    return ended_;
}

}  // namespace testsupport
