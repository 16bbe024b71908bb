/*
 * Serves clients of a Unix stream socket on a thread pool that grows on demand. Run's poll loop
 * accepts a client and queues it under mutex_; a Work thread takes it, serves it with that mutex
 * released and, if it became a subscription, passes the descriptor back through handed_ and a byte
 * in the wake pipe. From then on the loop owns the descriptor and watches it for the client's
 * leaving. At the end the threads are joined before handed_ is emptied a last time, so that no
 * subscription is left behind.
 */
#include "emulator/Server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "emulator/Connection.h"
#include "platform/emulated/WireFrames.h"

namespace emulator {

using platform::emulated::UniqueFd;

namespace {

// Whether a subscriber's client has left. It sends nothing after its hello; what it does
// send is dropped, a read at a time, so that it cannot hold the loop.
bool Left(int fd)
{
    char ignored[64];
    const ssize_t n = ::recv(fd, ignored, sizeof ignored, MSG_DONTWAIT);
    if (n >= 0) return n == 0;
    return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

// Unsubscribed under the lock before it is closed, so that no event goes to a number
// another connection may take next.
void Drop(Emulator& emulator, UniqueFd& subscriber)
{
    {
        std::lock_guard lock(emulator.Mutex());
        emulator.Unsubscribe(subscriber.Get());
    }
    subscriber.Reset();
}

}  // namespace

std::unique_ptr<Server> Server::Listen(const std::filesystem::path& socket, std::string* error)
{
    const auto fail = [&](const std::string& why) {
        if (error) *error = socket.string() + ": " + why;
        return nullptr;
    };
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    // The path must leave room for its ending zero: where sun_path has 108 bytes, as on Linux, 107
    // characters is the longest accepted.
    if (path.empty() || path.size() >= sizeof address.sun_path) return fail("socket path too long or empty");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    struct stat st{};
    // lstat sees a symbolic link itself, so a link is refused as no socket instead of being
    // followed.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return fail("exists and is not a socket");
        if (platform::emulated::ConnectEmulator(path, "control", nullptr)) return fail("another emulator serves it");
        ::unlink(path.c_str());
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int wake[2] = {-1, -1};
    // Non-blocking, so that draining ends when the pipe is empty and a worker writing to a full
    // pipe does not stall while it holds mutex_.
    if (!fd || ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return fail(std::strerror(errno));
    UniqueFd wakeRead(wake[0]), wakeWrite(wake[1]);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return fail(std::strerror(errno));
    }
    // Owner only, before anyone can connect.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd.Get(), 64) != 0) {
        // The text is taken before unlink, which may overwrite errno.
        const std::string why = std::strerror(errno);
        ::unlink(path.c_str());
        return fail(why);
    }
    return std::unique_ptr<Server>(new Server(std::move(fd), socket, std::move(wakeRead), std::move(wakeWrite)));
}

Server::~Server()
{
    // Harmless after Run: Stop has emptied threads_ by then, so no thread is joined twice.
    Stop();
    ::unlink(path_.c_str());
}

void Server::Run(Emulator& emulator, int stopFd, int watchFd)
{
    constexpr std::size_t kFirstSubscriber = 4;
    std::vector<UniqueFd> subscribers;
    std::vector<pollfd> fds;
    for (;;) {
        // poll passes over a negative descriptor: watchFd -1 is not watched.
        fds = {{fd_.Get(), POLLIN, 0}, {stopFd, POLLIN, 0}, {watchFd, 0, 0}, {wakeRead_.Get(), POLLIN, 0}};
        for (const UniqueFd& s : subscribers) fds.push_back({s.Get(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // No events are asked for on watchFd, but poll reports a hang-up or an error regardless.
        if (fds[1].revents != 0 || fds[2].revents != 0) break;
        // Walked backwards so that an erase leaves lower indexes matching their fds entries. New
        // subscribers are taken only afterwards, since they have no entry in this round's fds.
        for (std::size_t i = subscribers.size(); i-- > 0;) {
            if (fds[kFirstSubscriber + i].revents == 0 || !Left(subscribers[i].Get())) continue;
            Drop(emulator, subscribers[i]);
            subscribers.erase(subscribers.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (fds[0].revents & POLLIN) Accept(emulator);
        if (fds[3].revents & POLLIN) TakeSubscribers(subscribers);
    }
    Stop();
    TakeSubscribers(subscribers);
    for (UniqueFd& s : subscribers) Drop(emulator, s);
    // Subscribers look at their socket, and find it closed, only once the counter moved.
    emulator.Plugs().Bump();
}

void Server::TakeSubscribers(std::vector<UniqueFd>& subscribers)
{
    char drained[64];
    // Drained before handed_ is read: a subscription handed over in between is still taken below,
    // and its byte costs one empty wake. Draining last could swallow the wake of one not yet
    // taken.
    while (::read(wakeRead_.Get(), drained, sizeof drained) > 0) {
    }
    std::lock_guard lock(mutex_);
    for (UniqueFd& s : handed_) subscribers.push_back(std::move(s));
    handed_.clear();
}

void Server::Accept(Emulator& emulator)
{
    UniqueFd client(::accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) return;
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(client), nextSession_++});
    // The claim is counted here, not when the thread wakes: with one idle thread and two quick
    // connections, the first takes idle_ from 1 to 0 and the second starts a new thread.
    if (idle_ > 0) {
        --idle_;
        queued_.notify_one();
    } else {
        threads_.emplace_back([this, &emulator] { Work(emulator); });
    }
}

void Server::Work(Emulator& emulator)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        Pending next = std::move(queue_.front());
        queue_.pop_front();
        // Entered under the same lock that took it off the queue, so that Stop finds it in one
        // place or the other.
        serving_.insert(next.fd.Get());
        lock.unlock();
        const Served served = ServeConnection(emulator, next.fd.Get(), next.session);
        lock.lock();
        serving_.erase(next.fd.Get());
        if (served == Served::kSubscribed) {
            handed_.push_back(std::move(next.fd));
            const char wake = 1;
            [[maybe_unused]] const ssize_t n = ::write(wakeWrite_.Get(), &wake, 1);  // full: a wake is pending
        }
        next.fd.Reset();
        // If this thread then takes a connection whose notification went to another, that one
        // keeps waiting and the count still holds.
        ++idle_;
    }
}

void Server::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // shutdown unblocks a thread waiting on the socket but leaves the closing to the thread
        // that owns it.
        for (const int fd : serving_) ::shutdown(fd, SHUT_RDWR);
        queue_.clear();
    }
    queued_.notify_all();
    // Joined without mutex_, which each worker needs in order to finish.
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

}  // namespace emulator
