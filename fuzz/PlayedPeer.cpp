#include "fuzz/PlayedPeer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace fuzz {

PlayedPeer::PlayedPeer() : thread_(&PlayedPeer::Serve, this) {}

PlayedPeer::~PlayedPeer()
{
    Enter(Stage::kStop);
    thread_.join();
}

void PlayedPeer::Play(int fd, bool accept, std::span<const std::uint8_t> bytes)
{
    std::lock_guard lock(mutex_);
    fd_ = fd;
    accept_ = accept;
    bytes_.assign(bytes.begin(), bytes.end());
    received_.clear();
    stage_ = Stage::kPlaying;
    changed_.notify_all();
}

void PlayedPeer::WaitSent()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stage_ == Stage::kSent || stage_ == Stage::kDone; });
}

std::vector<std::uint8_t> PlayedPeer::Received()
{
    WaitFor(Stage::kDone);
    std::lock_guard lock(mutex_);
    stage_ = Stage::kIdle;
    return std::move(received_);
}

void PlayedPeer::Enter(Stage stage)
{
    std::lock_guard lock(mutex_);
    stage_ = stage;
    changed_.notify_all();
}

void PlayedPeer::WaitFor(Stage stage)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stage_ == stage; });
}

void PlayedPeer::Serve()
{
    for (;;) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stage_ == Stage::kPlaying || stage_ == Stage::kStop; });
        if (stage_ == Stage::kStop) return;
        const int fd = fd_;
        const bool accept = accept_;
        lock.unlock();
        Connection(fd, accept);
        Enter(Stage::kDone);
    }
}

void PlayedPeer::Connection(int fd, bool accept)
{
    const int peer = accept ? ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC) : fd;
    for (std::size_t at = 0; peer >= 0 && at < bytes_.size();) {
        const ssize_t n = ::send(peer, bytes_.data() + at, bytes_.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    if (peer >= 0) ::shutdown(peer, SHUT_WR);
    Enter(Stage::kSent);
    std::uint8_t chunk[4096];
    for (ssize_t n; peer >= 0 && ((n = ::recv(peer, chunk, sizeof chunk, 0)) > 0 || (n < 0 && errno == EINTR));) {
        if (n > 0) received_.insert(received_.end(), chunk, chunk + n);
    }
    if (peer >= 0) ::close(peer);
}

}  // namespace fuzz
