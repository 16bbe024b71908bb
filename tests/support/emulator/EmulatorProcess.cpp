/*
 * Runs the emulator as a child process for a test and steers it over its socket. Start builds the
 * object and calls Launch, which spawns the child and waits for "ready" on a socket pair; this
 * side of the pair then stays open in ready_ until Stop closes it and waits for the exit. Drive
 * operations go through Control, which opens a connection for each request, and mostly through Ok,
 * which turns the reply into a bool and lastError_. ExportEnvironment points this process's own
 * environment at the emulator, and the destructor undoes that.
 */
#include "tests/support/emulator/EmulatorProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/emulated/EmulatedDevices.h"
#include "platform/emulated/WireFields.h"
#include "platform/emulated/WireFrames.h"
#include "tests/support/SettingsFile.h"
#include "tests/support/emulator/OneProcessor.h"

extern char** environ;

namespace emutest {
namespace {

using platform::emulated::UniqueFd;

// The descriptor the emulator is told to report on, through --ready-fd; Launch duplicates the
// child's end of the socket pair to it.
constexpr int kReadyFd = 3;

// A log that cannot be opened gives an empty string, so error messages built from it need no
// check.
std::string ReadLog(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::filesystem::path ConfOf(const std::filesystem::path& dataDir)
{
    return dataDir / "tolvane.conf";
}

}  // namespace

std::filesystem::path DefaultBank()
{
    return VARDEX_DEFAULT_BANK;
}

std::filesystem::path FlashCoreBank()
{
    return VARDEX_FLASH_CORE_BANK;
}

std::filesystem::path TestDataDir()
{
    return TOLVANE_TEST_DATA_DIR;
}

std::filesystem::path EmulatorBinary()
{
    return VARDEX_EMULATOR_BINARY;
}

// Empty options fall back to the default bank and the test data folder. A bankJson takes
// precedence over either bank path, as it is written to a file in the emulator's own folder. On
// failure the half-started object is destroyed and null returned.
std::unique_ptr<EmulatorProcess> EmulatorProcess::Start(const Options& options, std::string* error)
{
    std::unique_ptr<EmulatorProcess> emulator(new EmulatorProcess(
        options.bank.empty() ? DefaultBank() : options.bank, options.dataDir.empty() ? TestDataDir() : options.dataDir));
    if (options.bankJson) {
        emulator->bank_ = emulator->Folder() / "bank.json";
        std::ofstream(emulator->bank_) << options.bankJson->dump(2);
    }
    if (!emulator->Launch(error)) return nullptr;
    return emulator;
}

// Serves the first start and Restart alike, so it takes its inputs from members and expects no
// child to be running.
bool EmulatorProcess::Launch(std::string* error)
{
    const auto fail = [&](const std::string& why) {
        if (error) *error = "vardex-emulator: " + why;
        return false;
    };
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return fail(std::strerror(errno));
    UniqueFd ours(pair[0]), theirs(pair[1]);
    const std::filesystem::path log = Folder() / "emulator.log";
    // Opened for appending, so that after a Restart the log still holds the output of the earlier
    // run.
    UniqueFd logFd(::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!logFd) return fail(std::strerror(errno));

    const std::vector<std::string> args = {EmulatorBinary().string(), "--bank", bank_.string(), "--data",
                                           dataDir_.string(), "--state", StateDir().string(), "--socket", Socket(),
                                           "--ready-fd", std::to_string(kReadyFd)};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // This process's environment, with the test data's settings for the models.
    std::vector<std::string> env;
    // An inherited TOLVANE_CONF is dropped before the new one is added, as with two entries of one
    // name it is unclear which the child would read. The 13 is the length of "TOLVANE_CONF=".
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "TOLVANE_CONF=", 13) != 0) env.emplace_back(*e);
    }
    env.push_back("TOLVANE_CONF=" + ConfOf(dataDir_).string());
    // The pointers are taken only once env is complete, as a growing vector would move its
    // strings.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    KeepOnThisProcessor();  // the emulator with the test
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates do not carry close-on-exec and reach the emulator, while the originals opened
    // above close at its exec.
    posix_spawn_file_actions_adddup2(&actions, theirs.Get(), kReadyFd);
    posix_spawn_file_actions_adddup2(&actions, logFd.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, logFd.Get(), STDERR_FILENO);
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return fail(std::strerror(spawned));
    // With this copy closed, an emulator that exits early ends the read below with end of file
    // instead of leaving it blocked.
    theirs.Reset();

    std::string line;
    char c = 0;
    while (line.size() < 16 && ::read(ours.Get(), &c, 1) == 1 && c != '\n') line.push_back(c);
    if (line != "ready") {
        // ready_ does not hold this end yet, so Stop could not close it. The log is read after
        // Stop, when the child has exited and written its last words.
        ours.Reset();
        Stop();
        return fail("did not start: " + ReadLog(log));
    }
    ready_ = std::move(ours);
    return true;
}

EmulatorProcess::~EmulatorProcess()
{
    Stop();
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->value) {
            ::setenv(it->name, it->value->c_str(), 1);
        } else {
            ::unsetenv(it->name);
        }
    }
}

// Keeps the first value seen for a name: a second ExportEnvironment would otherwise save the
// exported value as the original. An unset variable is kept as nullopt, to be unset again. The
// name pointer itself is stored, so it must outlive this object.
void EmulatorProcess::SaveVariable(const char* name)
{
    for (const SavedVariable& v : saved_) {
        if (std::strcmp(v.name, name) == 0) return;
    }
    const char* value = std::getenv(name);
    saved_.push_back({name, value != nullptr ? std::optional<std::string>(value) : std::nullopt});
}

// Sends no signal: closing ready_ is what tells the emulator to end, and waitpid then blocks until
// it has. True when no child was running or it exited with 0.
bool EmulatorProcess::Stop()
{
    if (pid_ < 0) return true;
    ready_.Reset();
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An unclean end is reported with the log, and nothing is launched in its place.
bool EmulatorProcess::Restart(std::string* error)
{
    if (!Stop()) {
        if (error) *error = "vardex-emulator did not end cleanly: " + ReadLog(Folder() / "emulator.log");
        return false;
    }
    return Launch(error);
}

std::unique_ptr<platform::Devices> EmulatorProcess::OpenDevices(std::string* error) const
{
    return platform::OpenEmulatedDevices(Socket(), platform::Settings(), error);
}

void EmulatorProcess::ExportEnvironment()
{
    // Both are saved before the first setenv, so that the destructor has the test's own values to
    // put back.
    SaveVariable(platform::kEmulatorVariable);
    SaveVariable(platform::Settings::kPathVariable);
    ::setenv(platform::kEmulatorVariable, Socket().c_str(), 1);
    // The test data's settings with a lock folder of this emulator's own: every emulator names
    // its HID nodes alike, and the locks taken per node must not reach another test's drives.
    const std::filesystem::path locks = Folder() / "locks";
    std::filesystem::create_directories(locks);
    std::ifstream in(ConfOf(dataDir_));
    std::ostringstream conf;
    for (std::string line; std::getline(in, line);) {
        // Only a line that starts with lock_dir in its first column is replaced, and none is
        // added, so the test data's settings must have one.
        conf << (line.rfind("lock_dir", 0) == 0 ? "lock_dir = " + locks.string() : line) << "\n";
    }
    const std::filesystem::path file = testsupport::WriteSettingsFile(Folder() / "tolvane.conf", conf.str());
    ::setenv(platform::Settings::kPathVariable, file.c_str(), 1);
}

// Failures to connect, send or receive come back as a reply with an "error" field, so callers
// treat them like a refusal by the emulator. The id can be constant, as a connection carries one
// request.
nlohmann::json EmulatorProcess::Control(nlohmann::json request)
{
    std::string error;
    const UniqueFd fd = platform::emulated::ConnectEmulator(Socket(), "control", &error);
    if (!fd) return {{"error", error}};
    request["id"] = 1;
    if (!platform::emulated::WriteFrame(fd.Get(), request)) return {{"error", "request not sent"}};
    auto reply = platform::emulated::ReadFrame(fd.Get());
    return reply ? *reply : nlohmann::json{{"error", "no reply"}};
}

// True needs a reply without "error" and with code 0. Another code gives false with lastError_
// empty, as only an error text is kept there.
bool EmulatorProcess::Ok(const nlohmann::json& request)
{
    const nlohmann::json reply = Control(request);
    if (const auto refused = platform::emulated::TextField(reply, "error", SIZE_MAX)) {
        lastError_ = *refused;
        return false;
    }
    lastError_.clear();
    return platform::emulated::UintField(reply, "code", UINT32_MAX) == 0u;
}

bool EmulatorProcess::Plug(const std::string& serial)
{
    return Ok({{"op", "plug"}, {"serial", serial}});
}

bool EmulatorProcess::Unplug(const std::string& serial)
{
    return Ok({{"op", "unplug"}, {"serial", serial}});
}

bool EmulatorProcess::Arm(const Fault& f)
{
    nlohmann::json request = {{"op", "fault"}, {"serial", f.serial}, {"selector", f.selector}, {"kind", f.kind},
                              {"count", f.count}, {"after", f.after}, {"length", f.length}};
    // The sense fields are sent for this kind alone; for others the values in f are ignored.
    if (f.kind == "check-condition") request.update({{"key", f.senseKey}, {"asc", f.asc}, {"ascq", f.ascq}});
    return Ok(request);
}

bool EmulatorProcess::ClearFaults(const std::string& serial)
{
    nlohmann::json request = {{"op", "clear-faults"}};
    // An empty serial leaves the field out, so the request names no drive.
    if (!serial.empty()) request["serial"] = serial;
    return Ok(request);
}

// Gives JSON null both for a refusal and for a reply without a state; lastError_ tells them apart,
// being empty in the second case.
nlohmann::json EmulatorProcess::State(const std::string& serial)
{
    nlohmann::json reply = Control({{"op", "state"}, {"serial", serial}});
    if (const auto refused = platform::emulated::TextField(reply, "error", SIZE_MAX)) {
        lastError_ = *refused;
        return nullptr;
    }
    lastError_.clear();
    return reply.contains("state") ? std::move(reply["state"]) : nlohmann::json();
}

bool EmulatorProcess::ResetDrive(const std::string& serial)
{
    return Ok({{"op", "reset"}, {"serial", serial}});
}

bool EmulatorProcess::SaveDrive(const std::string& serial)
{
    return Ok({{"op", "save"}, {"serial", serial}});
}

bool EmulatorProcess::RestoreDrive(const std::string& serial)
{
    return Ok({{"op", "restore"}, {"serial", serial}});
}

bool EmulatorProcess::Dump(const std::string& serial, const std::string& what, const std::filesystem::path& file)
{
    // Made absolute here, as the emulator would resolve a relative path against its own working
    // directory.
    return Ok({{"op", "dump"}, {"serial", serial}, {"what", what}, {"file", std::filesystem::absolute(file).string()}});
}

bool EmulatorProcess::SetVendorAccess(bool allowed)
{
    return Ok({{"op", "access"}, {"allowed", allowed}});
}

bool EmulatorProcess::Touch(const std::string& serial, const std::string& finger)
{
    return Ok({{"op", "touch"}, {"serial", serial}, {"finger", finger}});
}

bool EmulatorProcess::ClearCommandLog()
{
    return Ok({{"op", "log"}, {"clear", true}, {"list", false}});
}

// A failed request looks like an empty log, as lastError_ is not touched here; entries that are
// not strings are skipped.
std::vector<std::string> EmulatorProcess::CommandLog(bool clear)
{
    const nlohmann::json reply = Control({{"op", "log"}, {"clear", clear}});
    std::vector<std::string> lines;
    if (const auto* entries = platform::emulated::ArrayField(reply, "entries")) {
        for (const auto& e : *entries) {
            if (e.is_string()) lines.push_back(e.get<std::string>());
        }
    }
    return lines;
}

}  // namespace emutest
