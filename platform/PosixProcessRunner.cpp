#include "platform/PosixProcessRunner.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/WinError.h"

extern char** environ;

namespace platform {

int PosixProcessRunner::Run(const std::vector<std::string>& argv, ProcessResult& result)
{
    result = ProcessResult{};
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return kErrorInvalidParameter;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, args.data(), environ);
    if (spawned != 0) return spawned == ENOENT ? kErrorFileNotFound : spawned == EACCES ? kErrorAccessDenied : kErrorGenFailure;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return kErrorGenFailure;
    }
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return kErrorSuccess;
}

}  // namespace platform
