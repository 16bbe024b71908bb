/*
 * Runs tinyproxy as a child with a configuration written for it and collects its output on a
 * second thread. The constructor calls Start up to three times; Start picks a port, launches the
 * program and waits until Drain has seen the ready line or the end of the output. mutex_ guards
 * log_ and closed_ while Drain runs, and changed_ wakes the waiting Start.
 */
#include "tests/support/testserver/TinyProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <stdexcept>

namespace testserver {
namespace {

constexpr int kStartSeconds = 20;
constexpr int kAttempts = 3;  // a free port may be taken before tinyproxy binds it
constexpr const char* kReadyLine = "Accepting connections";

// Binding with port 0 lets the system choose a free port, which getsockname reads back; the port
// is held only until the close.
int FreeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (fd >= 0) close(fd);
    if (!ok) throw std::runtime_error("no free port");
    return ntohs(address.sin_port);
}

}  // namespace

TinyProxy::TinyProxy(const std::string& user, const std::string& password)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (Start(user, password)) return;
    }
    throw std::runtime_error("tinyproxy did not start; its last log:\n" + Log());
}

TinyProxy::~TinyProxy()
{
    // The process goes first: Drain leaves its loop at end of output, so joining while tinyproxy
    // still runs would not return.
    process_.reset();
    if (reader_.joinable()) reader_.join();
}

std::string TinyProxy::Address() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

std::string TinyProxy::Log() const
{
    std::lock_guard lock(mutex_);
    return log_;
}

bool TinyProxy::Start(const std::string& user, const std::string& password)
{
    // Ends what an earlier attempt left; once the reader is joined, log_ and closed_ can be reset
    // without the lock.
    process_.reset();
    if (reader_.joinable()) reader_.join();
    log_.clear();
    closed_ = false;

    port_ = FreeLoopbackPort();
    const std::string config = (folder_.Path() / "tinyproxy.conf").string();
    // The temporary stream closes at the end of this statement, so the file is written out before
    // tinyproxy opens it.
    std::ofstream(config) << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 16\n"
                          << "LogLevel Info\nBasicAuth " << user << " " << password << "\n";
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    try {
        process_ = std::make_unique<ChildProcess>(std::vector<std::string>{TOLVANE_TINYPROXY, "-d", "-c", config}, -1,
                                                  output[1]);
    } catch (...) {
        close(output[0]);
        close(output[1]);
        throw;
    }
    // Only with this copy closed can Drain see end of file when tinyproxy exits.
    close(output[1]);
    reader_ = std::thread([this, fd = output[0]] { Drain(fd); });

    std::unique_lock lock(mutex_);
    // A tinyproxy that exits early, say because its port was taken, ends the wait at once instead
    // of after 20 seconds; the log then decides the result.
    changed_.wait_for(lock, std::chrono::seconds(kStartSeconds),
                      [this] { return closed_ || log_.find(kReadyLine) != std::string::npos; });
    return log_.find(kReadyLine) != std::string::npos;
}

// Keeps reading tinyproxy's output, so it never blocks on a full pipe.
void TinyProxy::Drain(int fd)
{
    char chunk[4096];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) != 0) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        // Locked only after read returns, so a quiet proxy does not hold up Log.
        std::lock_guard lock(mutex_);
        log_.append(chunk, static_cast<std::size_t>(got));
        changed_.notify_all();
    }
    close(fd);
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

}  // namespace testserver
