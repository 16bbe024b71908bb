#include "platform/PosixProcessRunner.h"

#include <gtest/gtest.h>

#include <csignal>

#include "platform/WinError.h"

namespace {

struct RunCase {
    std::vector<std::string> argv;
    int code;
    bool exited;
    int exitStatus;
    int signal;
};

TEST(PosixProcessRunner, ReportsExitStatusSignalAndRefusals)
{
    const RunCase table[] = {
        {{"/bin/true"}, platform::kErrorSuccess, true, 0, 0},
        {{"/bin/sh", "-c", "exit 3"}, platform::kErrorSuccess, true, 3, 0},
        {{"/bin/sh", "-c", "kill -9 $$"}, platform::kErrorSuccess, false, -1, SIGKILL},
        // The argument is data, never a command line: the semicolon reaches echo as text.
        {{"/bin/echo", "x; exit 7"}, platform::kErrorSuccess, true, 0, 0},
        {{"true"}, platform::kErrorInvalidParameter, false, -1, 0},
        {{}, platform::kErrorInvalidParameter, false, -1, 0},
        {{"/nonexistent/mkfs"}, platform::kErrorFileNotFound, false, -1, 0},
    };
    platform::PosixProcessRunner runner;
    for (const RunCase& c : table) {
        platform::ProcessResult result;
        const std::string name = c.argv.empty() ? "(empty)" : c.argv.back();
        EXPECT_EQ(runner.Run(c.argv, result), c.code) << name;
        EXPECT_EQ(result.exited, c.exited) << name;
        EXPECT_EQ(result.exitStatus, c.exitStatus) << name;
        EXPECT_EQ(result.signal, c.signal) << name;
    }
}

}  // namespace
