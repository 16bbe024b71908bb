#include "platform/PosixProcessRunner.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/TrustedFile.h"
#include "platform/WinError.h"

extern char** environ;

namespace platform {
namespace {

// Starts the open program by its descriptor's name, with the descriptor kept open in the
// child (a dup2 onto itself clears its close-on-exec flag there), so that the interpreter
// of a script opens the same file; posix_spawn's result.
int Spawn(int program, char* const* args, pid_t& pid)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
    int spawned = posix_spawn_file_actions_adddup2(&actions, program, program);
    const std::string name = "/proc/self/fd/" + std::to_string(program);
    if (spawned == 0) spawned = posix_spawn(&pid, name.c_str(), &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

}  // namespace

int PosixProcessRunner::Run(const std::vector<std::string>& argv, ProcessResult& result)
{
    result = ProcessResult{};
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return kErrorInvalidParameter;
    // It runs with the program's rights: a trust anchor (platform/TrustedFile.h), run from
    // the very file checked.
    std::string why;
    bool missing = false;
    const auto program = OpenTrustedFile(argv[0], FileKind::kAnchor, &why, &missing);
    if (!program) {
        if (missing) return kErrorFileNotFound;
        std::fprintf(stderr, "program %s %s\n", argv[0].c_str(), why.c_str());
        return kErrorAccessDenied;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = Spawn(program->Descriptor(), args.data(), pid);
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
