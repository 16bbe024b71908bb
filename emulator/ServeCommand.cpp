/*
 * Starts the emulator from its command line and runs the server. RunServe loads the settings and
 * the bank, prepares the state directory, opens the drives, sets up the signals and listens, in
 * that order, before it enters Server::Run. A step that fails ends it with code 2 and a text on
 * standard error. SIGTERM and SIGINT only put a byte into a pipe, whose read end is given to Run.
 */
#include "emulator/ServeCommand.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "emulator/Bank.h"
#include "emulator/Emulator.h"
#include "emulator/Server.h"
#include "emulator/ParseNumber.h"
#include "platform/Settings.h"

namespace emulator {
namespace {

struct ServeOptions {
    std::filesystem::path bank, state, socket, data;
    int readyFd = -1;
};

constexpr const char* kUsage =
    "usage: vardex-emulator --bank FILE --state DIR --socket PATH [--ready-fd N] [--data DIR]\n"
    "       vardex-emulator ctl [--socket PATH] COMMAND ...   (vardex-emulator ctl help)\n";

std::optional<ServeOptions> ParseOptions(const std::vector<std::string>& args)
{
    ServeOptions o;
    // Options come in pairs. The bound i + 1 keeps a lone last key from being read with no value,
    // and the odd count is refused after the loop. An option given twice keeps its last value.
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        const std::string& key = args[i];
        const std::string& value = args[i + 1];
        if (key == "--bank") {
            o.bank = value;
        } else if (key == "--state") {
            o.state = value;
        } else if (key == "--socket") {
            o.socket = value;
        } else if (key == "--data") {
            o.data = value;
        } else if (key == "--ready-fd") {
            const auto fd = ParseNumber(value);
            // The upper bound also keeps the cast to int in range.
            if (!fd || *fd > 65535) return std::nullopt;
            o.readyFd = static_cast<int>(*fd);
        } else {
            return std::nullopt;
        }
    }
    if (args.size() % 2 != 0 || o.bank.empty() || o.state.empty() || o.socket.empty()) return std::nullopt;
    if (o.data.empty()) o.data = o.bank.parent_path();
    return o;
}

// Global because a signal handler can be passed no context; index 0 is the read end, index 1 the
// write end.
int stopPipe[2] = {-1, -1};

// POSIX allows only a few functions in a signal handler, and write is one of them. The handler has
// nobody to report a result to, so it is dropped.
void OnStopSignal(int)
{
    const char c = 's';
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &c, 1);
}

// The pipe comes first, because the handlers write to it as soon as they are set. With SIGPIPE
// ignored, a write to a closed socket or pipe fails with EPIPE instead of ending the process.
bool InstallStopSignals()
{
    if (::pipe2(stopPipe, O_CLOEXEC) != 0) return false;
    struct sigaction stop{};
    stop.sa_handler = OnStopSignal;
    sigemptyset(&stop.sa_mask);
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    return ::sigaction(SIGTERM, &stop, nullptr) == 0 && ::sigaction(SIGINT, &stop, nullptr) == 0 &&
           ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

// Opens the drives in bank order and numbers them from 1, the count already open plus one. If one
// fails, the result is empty and those opened before it are destroyed.
std::optional<std::vector<std::unique_ptr<Drive>>> OpenDrives(const Bank& bank, const std::filesystem::path& state,
                                                              const platform::Settings& settings, std::string* error)
{
    std::vector<std::unique_ptr<Drive>> drives;
    for (const BankDrive& config : bank.drives) {
        auto drive = Drive::Open(config, static_cast<unsigned>(drives.size() + 1), state, settings, error);
        if (!drive) return std::nullopt;
        drives.push_back(std::move(drive));
    }
    return drives;
}

int Fail(const std::string& why)
{
    std::cerr << "vardex-emulator: " << why << "\n";
    return 2;
}

}  // namespace

int RunServe(const std::vector<std::string>& args)
{
    const auto options = ParseOptions(args);
    if (!options) {
        std::cerr << kUsage;
        return 2;
    }
    std::string error;
    const auto settings = platform::Settings::FromEnvironment(&error);
    if (!settings) return Fail(error);
    const auto bank = LoadBank(options->bank, options->data, &error);
    if (!bank) return Fail(error);
    std::error_code ec;
    std::filesystem::create_directories(options->state, ec);
    // Narrows the directory to its owner even if it existed with wider rights. This call sets ec
    // anew, but it also fails when the directory could not be created, so the one check below
    // covers both.
    std::filesystem::permissions(options->state, std::filesystem::perms::owner_all, ec);
    if (ec) return Fail(options->state.string() + ": " + ec.message());
    auto drives = OpenDrives(*bank, options->state, *settings, &error);
    if (!drives) return Fail(error);
    Emulator emulator(std::move(*drives));
    // Done before listening, so that a stop signal arriving before Run starts waits in the pipe
    // and does not kill the process.
    if (!InstallStopSignals()) return Fail("cannot install the stop signals");
    const auto server = Server::Listen(options->socket, &error);
    if (!server) return Fail(error);
    // Written only after Listen has succeeded, so whoever reads the line can already connect. The
    // size less one leaves out the terminating zero byte.
    if (options->readyFd >= 0) {
        constexpr char kReady[] = "ready\n";
        if (::write(options->readyFd, kReady, sizeof kReady - 1) != sizeof kReady - 1) return Fail("cannot write the ready line");
    }
    server->Run(emulator, stopPipe[0], options->readyFd);
    return 0;
}

}  // namespace emulator
