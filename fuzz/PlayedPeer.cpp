/*
 * Runs one scripted conversation at a time on a worker thread, with stage_ as the hand-over
 * between it and the host's thread. Play stores the job and sets kPlaying; the worker sends, sets
 * kSent, receives until the stream ends and sets kDone. Received then takes the bytes and sets
 * kTaken, and the worker answers with kIdle. Each Play therefore needs its Received before the
 * next Play or the destructor. The condition variable wakes waits on a stage, the pipe wakes a
 * worker blocked in poll.
 */
#include "fuzz/PlayedPeer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>

namespace fuzz {

PlayedPeer::PlayedPeer()
{
    // With -1 the pipe counts as absent: reads, writes and closes skip it, and poll ignores a
    // negative descriptor.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread(&PlayedPeer::Serve, this);
}

PlayedPeer::~PlayedPeer()
{
    Enter(Stage::kStop);
    thread_.join();
    for (const int fd : wake_) {
        if (fd >= 0) ::close(fd);
    }
}

void PlayedPeer::Play(int fd, bool accept, std::span<const std::uint8_t> bytes)
{
    std::lock_guard lock(mutex_);
    fd_ = fd;
    accept_ = accept;
    bytes_.assign(bytes.begin(), bytes.end());
    received_.clear();
    hostDone_ = false;
    stage_ = Stage::kPlaying;
    changed_.notify_all();
}

void PlayedPeer::WaitSent()
{
    std::unique_lock lock(mutex_);
    // The worker may already have passed from kSent to kDone before this thread runs, so both
    // stages count.
    changed_.wait(lock, [&] { return stage_ == Stage::kSent || stage_ == Stage::kDone; });
}

std::vector<std::uint8_t> PlayedPeer::Received()
{
    {
        std::lock_guard lock(mutex_);
        // Set before the wake byte is written, so that Accept finds it true once the byte rouses
        // it.
        hostDone_ = true;
    }
    Wake();  // a peer still waiting for a connection that will never come gives up
    WaitFor(Stage::kDone);
    std::vector<std::uint8_t> received;
    {
        std::lock_guard lock(mutex_);
        received = std::move(received_);
    }
    // The peer stops ending further connections before the next input's host connects.
    Enter(Stage::kTaken);
    // Returning earlier would let the next Play set kPlaying while the worker still has its kIdle
    // to write over it.
    WaitFor(Stage::kIdle);
    return received;
}

void PlayedPeer::Enter(Stage stage)
{
    std::lock_guard lock(mutex_);
    stage_ = stage;
    changed_.notify_all();
    Wake();
}

void PlayedPeer::Wake()
{
    if (wake_[1] >= 0) {
        // A full pipe refuses the byte, which does no harm: it is readable already, so poll
        // returns anyway.
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], "", 1);
    }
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
        // Connection locks the mutex again through Enter, and std::mutex is not recursive.
        lock.unlock();
        Connection(fd, accept);
        Enter(Stage::kDone);
        if (accept) EndFurtherConnections(fd);
        WaitFor(Stage::kTaken);
        Enter(Stage::kIdle);
    }
}

bool PlayedPeer::In(Stage stage)
{
    std::lock_guard lock(mutex_);
    return stage_ == stage;
}

void PlayedPeer::DrainWake()
{
    std::uint8_t drained[64];
    while (wake_[0] >= 0 && ::read(wake_[0], drained, sizeof drained) > 0) {
    }
}

int PlayedPeer::Accept(int listener)
{
    for (;;) {
        pollfd fds[2] = {{listener, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return -1;
        if ((fds[0].revents & POLLIN) != 0) {
            const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer >= 0 || errno != EINTR) return peer;
        }
        // Drained before hostDone_ is looked at: a wake that comes after the drain stays in the
        // pipe and ends the next poll.
        DrainWake();
        std::lock_guard lock(mutex_);
        if (hostDone_) return -1;  // the host never connected
    }
}

// Waits for the peer's connection (when not -1) to have something, and ends any connection
// the listener (when not -1) is offered meanwhile; false when polling failed.
bool PlayedPeer::Await(int peer, int listener)
{
    pollfd fds[3] = {{peer, POLLIN, 0}, {listener, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) return errno == EINTR;
    if ((fds[1].revents & POLLIN) != 0) {
        // accept4 may be cut short by a signal: the connection then waits for the next look
        const int extra = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (extra >= 0) ::close(extra);
    }
    DrainWake();
    return true;
}

void PlayedPeer::EndFurtherConnections(int listener)
{
    while (!In(Stage::kTaken) && Await(-1, listener)) {
    }
}

void PlayedPeer::Connection(int fd, bool accept)
{
    const int peer = accept ? Accept(fd) : fd;
    for (std::size_t at = 0; peer >= 0 && at < bytes_.size();) {
        // MSG_NOSIGNAL turns a send to a closed connection into an error instead of a SIGPIPE that
        // would end the process.
        const ssize_t n = ::send(peer, bytes_.data() + at, bytes_.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    if (peer >= 0) ::shutdown(peer, SHUT_WR);
    // Entered even when no connection came or a send failed, so WaitSent returns in those cases
    // too.
    Enter(Stage::kSent);
    std::uint8_t chunk[4096];
    while (peer >= 0 && Await(peer, accept ? fd : -1)) {
        // Await also returns for a wake byte or a further connection, so the receive must not
        // block; EAGAIN just leads back to polling. received_ needs no lock here, as the host
        // reads it only after kDone.
        const ssize_t n = ::recv(peer, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) received_.insert(received_.end(), chunk, chunk + n);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) break;
    }
    if (peer >= 0) ::close(peer);
}

}  // namespace fuzz
