#include "platform/PosixProcessRunner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "platform/WinError.h"
#include "tests/support/TempFolder.h"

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
    // The shell itself, not a link to it: a program is run only through no link.
    const std::string sh = std::filesystem::canonical("/bin/sh").string();
    const RunCase table[] = {
        {{"/usr/bin/true"}, platform::kErrorSuccess, true, 0, 0},
        {{sh, "-c", "exit 3"}, platform::kErrorSuccess, true, 3, 0},
        {{sh, "-c", "kill -9 $$"}, platform::kErrorSuccess, false, -1, SIGKILL},
        // The argument is data, never a command line: the semicolon reaches echo as text.
        {{"/usr/bin/echo", "x; exit 7"}, platform::kErrorSuccess, true, 0, 0},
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

// The program runs with the program's rights: only a trust anchor runs, from the file
// checked, so a script's interpreter reads that same file; a refusal names the program.
TEST(PosixProcessRunner, RunsOnlyAProgramNobodyElseMayChange)
{
    const testsupport::TempFolder folder;
    const auto program = folder.Path() / "program";
    std::ofstream(program) << "#!/bin/sh\nexit 5\n";
    std::filesystem::create_directory_symlink(folder.Path(), folder.Path() / "link");
    platform::PosixProcessRunner runner;
    const struct {
        unsigned mode;
        std::filesystem::path path;
        int code;
        std::string said;
    } rows[] = {
        {0755, program, platform::kErrorSuccess, ""},
        {0775, program, platform::kErrorAccessDenied, "program " + program.string() + " is writable by group or others"},
        {0757, program, platform::kErrorAccessDenied, "program " + program.string() + " is writable by group or others"},
        {0755, folder.Path() / "link" / "program", platform::kErrorAccessDenied,
         "is refused: folder " + (folder.Path() / "link").string() + " is a symbolic link"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.path.string() + " " + std::to_string(r.mode));
        std::filesystem::permissions(program, static_cast<std::filesystem::perms>(r.mode));
        platform::ProcessResult result;
        testing::internal::CaptureStderr();
        EXPECT_EQ(runner.Run({r.path.string()}, result), r.code);
        const std::string said = testing::internal::GetCapturedStderr();
        if (r.said.empty()) {
            EXPECT_EQ(result.exitStatus, 5);
        } else {
            EXPECT_NE(said.find(r.said), std::string::npos) << said;
            EXPECT_FALSE(result.exited);
        }
    }
}

}  // namespace
