// The emulator's socket: one thread per connection, each request answered under the
// emulator's lock (PROTOCOL.md).
#pragma once

#include <atomic>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "emulator/Emulator.h"
#include "platform/emulated/UniqueFd.h"

namespace emulator {

class Server {
public:
    // Listens on the path (mode 0600). A socket file nobody answers on is replaced; one
    // that another emulator serves is refused.
    static std::unique_ptr<Server> Listen(const std::filesystem::path& socket, std::string* error);
    ~Server();

    // Serves until stopFd turns readable or watchFd (when not -1) hangs up, then ends
    // every connection.
    void Run(Emulator& emulator, int stopFd, int watchFd);

private:
    struct Connection {
        platform::emulated::UniqueFd fd;  // closed only after the thread is joined
        std::thread thread;
        std::atomic<bool> done{false};
    };

    Server(platform::emulated::UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
    void Accept(Emulator& emulator);
    void Reap(bool all);

    platform::emulated::UniqueFd fd_;
    std::filesystem::path path_;
    std::list<std::unique_ptr<Connection>> connections_;
    std::uint64_t nextSession_ = 1;
};

}  // namespace emulator
