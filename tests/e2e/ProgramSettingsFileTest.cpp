// The program itself (bin/tolvane) given a settings file it must not trust or cannot read
// at once: it says so at start, in one line that names the file, instead of hanging, reading
// without end or going on with what the file says. Started while another copy runs, it says
// that at once in one line instead of configuring beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/ProgramLock.h"
#include "tests/support/SettingsFile.h"
#include "tests/support/TempFolder.h"
#include "tests/support/testserver/ChildProcess.h"

namespace tolvane::test {
namespace {

constexpr const char* kGoodText = "[server]\nhost = ovms.example.test\n";

struct BadSettingsFile {
    const char* name;
    // Makes the file in the folder; false when this user cannot make it (then the case is skipped).
    std::function<bool(const std::filesystem::path& file)> make;
    std::string fault;  // what follows "settings file <file> "; "<file>" stands for the file
    std::filesystem::path fixed = {};  // a file of the system instead of one made
    friend void PrintTo(const BadSettingsFile& c, std::ostream* os) { *os << c.name; }
};

bool Private(const std::filesystem::path& file, unsigned mode)
{
    testsupport::WriteSettingsFile(file, kGoodText);
    std::filesystem::permissions(file, static_cast<std::filesystem::perms>(mode));
    return true;
}

// A link in place of the file, to one that make puts beside it: what is judged is the file
// the link leads to.
std::function<bool(const std::filesystem::path&)> LinkTo(std::function<bool(const std::filesystem::path&)> make)
{
    return [make](const std::filesystem::path& file) {
        const auto target = std::filesystem::path(file).concat(".target");
        if (!make(target)) return false;
        std::filesystem::create_symlink(target, file);
        return true;
    };
}

// The first line the program writes as its own ("tolvane: ..."), within a few seconds.
std::string ProgramLine(const std::filesystem::path& conf)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return "no pipe";
    std::string line;
    {
        const testserver::ChildProcess program(
            {"/usr/bin/env", "TOLVANE_CONF=" + conf.string(), "QT_QPA_PLATFORM=offscreen", TOLVANE_PROGRAM}, -1, out[1]);
        close(out[1]);
        try {
            do {
                line = testserver::ReadLine(out[0], 10);
            } while (line.rfind("tolvane: ", 0) != 0);
        } catch (const std::exception& e) {
            line = std::string("nothing said: ") + e.what();
        }
    }  // ended here: a program that refused to start may wait in its message box
    close(out[0]);
    return line;
}

class ProgramSettingsFile : public ::testing::TestWithParam<BadSettingsFile> {};

TEST_P(ProgramSettingsFile, IsRefusedAtOnceInOneLineThatNamesIt)
{
    const BadSettingsFile& c = GetParam();
    const testsupport::TempFolder folder;
    std::filesystem::path file = c.fixed;
    if (file.empty()) {
        file = folder.Path() / "tolvane.conf";
        if (!c.make(file)) GTEST_SKIP() << "this user cannot make such a file";
    }
    std::string fault = c.fault;
    if (const auto at = fault.find("<file>"); at != std::string::npos) fault.replace(at, 6, file.string());
    EXPECT_EQ(ProgramLine(file), "tolvane: settings file " + file.string() + " " + fault);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ProgramSettingsFile,
    ::testing::Values(
        BadSettingsFile{"GroupWritable", [](const auto& f) { return Private(f, 0620); },
                        "is writable by group or others: chmod 600 <file>"},
        BadSettingsFile{"WorldReadable", [](const auto& f) { return Private(f, 0604); },
                        "is readable by group or others: chmod 600 <file>"},
        // Every password and key table in it would be open to the group.
        BadSettingsFile{"GroupReadable", [](const auto& f) { return Private(f, 0640); },
                        "is readable by group or others: chmod 600 <file>"},
        BadSettingsFile{"AnotherUsers",
                        [](const auto& f) { return Private(f, 0600) && geteuid() == 0 && chown(f.c_str(), 65534, -1) == 0; },
                        "is owned by uid 65534, neither root nor the running user: chown root <file>"},
        BadSettingsFile{"Fifo", [](const auto& f) { return mkfifo(f.c_str(), 0600) == 0; },
                        "is a FIFO, not a regular file"},
        BadSettingsFile{"DevZero", nullptr, "is a character device, not a regular file", "/dev/zero"},
        BadSettingsFile{"Directory", [](const auto& f) { return std::filesystem::create_directory(f); },
                        "is a directory, not a regular file"},
        BadSettingsFile{"TwoMebibytes",
                        [](const auto& f) {
                            testsupport::WriteSettingsFile(f, kGoodText + (";" + std::string(2 * 1024 * 1024, 'x')));
                            return true;
                        },
                        "is larger than 1048576 bytes"},
        // A link leads wherever its target's owner moves it: none is taken, not even to a sound file.
        BadSettingsFile{"LinkToAPrivateFile", LinkTo([](const auto& f) { return Private(f, 0600); }),
                        "is a symbolic link, not a regular file"},
        BadSettingsFile{"LinkToAFifo", LinkTo([](const auto& f) { return mkfifo(f.c_str(), 0600) == 0; }),
                        "is a symbolic link, not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

// The other copy's lock held in the settings' lock folder; the refusal's window, which an
// operator closes, is not waited on.
TEST(ProgramSecondCopy, SaysAtOnceInOneLineThatAnotherCopyIsRunning)
{
    const testsupport::TempFolder folder;
    const std::filesystem::path locks = folder.Path() / "locks";
    const std::filesystem::path conf = testsupport::WriteSettingsFile(
        folder.Path() / "tolvane.conf",
        std::string(kGoodText) + "[proxy]\npass_phrase = test\n[paths]\nlock_dir = " + locks.string() + "\n");
    platform::ManualClock clock;
    const auto other = platform::NamedMutex::Acquire(locks, kProgramLockName, clock, std::chrono::milliseconds(0));
    ASSERT_TRUE(other);
    EXPECT_EQ(ProgramLine(conf), std::string("tolvane: ") + kAnotherCopyText);
}

}  // namespace
}  // namespace tolvane::test
