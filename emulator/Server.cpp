#include "emulator/Server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "emulator/Connection.h"
#include "platform/emulated/WireFrames.h"

namespace emulator {

using platform::emulated::UniqueFd;

std::unique_ptr<Server> Server::Listen(const std::filesystem::path& socket, std::string* error)
{
    const auto fail = [&](const std::string& why) {
        if (error) *error = socket.string() + ": " + why;
        return nullptr;
    };
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    if (path.empty() || path.size() >= sizeof address.sun_path) return fail("socket path too long or empty");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return fail("exists and is not a socket");
        if (platform::emulated::ConnectEmulator(path, "control", nullptr)) return fail("another emulator serves it");
        ::unlink(path.c_str());
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fail(std::strerror(errno));
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return fail(std::strerror(errno));
    }
    // Owner only, before anyone can connect.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd.Get(), 64) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(path.c_str());
        return fail(why);
    }
    return std::unique_ptr<Server>(new Server(std::move(fd), socket));
}

Server::~Server()
{
    Stop();
    ::unlink(path_.c_str());
}

void Server::Run(Emulator& emulator, int stopFd, int watchFd)
{
    for (;;) {
        pollfd fds[3] = {{fd_.Get(), POLLIN, 0}, {stopFd, POLLIN, 0}, {watchFd, 0, 0}};
        const nfds_t n = watchFd >= 0 ? 3 : 2;
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0 || (n == 3 && fds[2].revents != 0)) break;
        if (fds[0].revents & POLLIN) Accept(emulator);
    }
    Stop();
    // Subscribers look at their socket, and find it closed, only once the counter moved.
    emulator.Plugs().Bump();
}

void Server::Accept(Emulator& emulator)
{
    UniqueFd client(::accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) return;
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(client), nextSession_++});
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
        serving_.insert(next.fd.Get());
        lock.unlock();
        ServeConnection(emulator, next.fd.Get(), next.session);
        lock.lock();
        serving_.erase(next.fd.Get());
        next.fd.Reset();
        ++idle_;
    }
}

void Server::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const int fd : serving_) ::shutdown(fd, SHUT_RDWR);
        queue_.clear();
    }
    queued_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

}  // namespace emulator
