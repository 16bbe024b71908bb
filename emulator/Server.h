// The emulator's socket: each connection is served whole by a thread of a pool that grows
// only while every thread is busy, so that a thread serves one connection after another;
// each request is answered under the emulator's lock (PROTOCOL.md). Event subscriptions,
// once their hello is answered, hold no thread: the loop that accepts watches them all
// for their clients' leaving.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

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
    struct Pending {
        platform::emulated::UniqueFd fd;
        std::uint64_t session;
    };

    Server(platform::emulated::UniqueFd fd, std::filesystem::path path, platform::emulated::UniqueFd wakeRead,
           platform::emulated::UniqueFd wakeWrite)
        : fd_(std::move(fd)), path_(std::move(path)), wakeRead_(std::move(wakeRead)), wakeWrite_(std::move(wakeWrite))
    {
    }
    void Accept(Emulator& emulator);
    // A thread of the pool: serves the connections queued, one at a time, until the end;
    // hands the subscriptions it set up to the loop.
    void Work(Emulator& emulator);
    // Ends every connection and every thread; connections still queued are closed unserved.
    void Stop();
    // The loop's: moves the subscriptions handed over into its own.
    void TakeSubscribers(std::vector<platform::emulated::UniqueFd>& subscribers);

    platform::emulated::UniqueFd fd_;
    std::filesystem::path path_;
    platform::emulated::UniqueFd wakeRead_, wakeWrite_;  // a byte written wakes the loop
    std::uint64_t nextSession_ = 1;

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<Pending> queue_;
    std::set<int> serving_;  // closed only under mutex_, so that Stop never shuts another's
    std::size_t idle_ = 0;   // threads waiting that no queued connection has claimed
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    std::vector<platform::emulated::UniqueFd> handed_;  // subscriptions the loop has not taken yet
};

}  // namespace emulator
