#include "bench/support/BareSocketPeer.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/emulated/WireFrames.h"

namespace bench {
namespace {

bool ReadAll(int fd, std::uint8_t* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t got = ::read(fd, p, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t put = ::write(fd, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

// The child: only reads and writes into memory made before the fork, until the parent leaves.
[[noreturn]] void Serve(int fd, const std::vector<std::uint8_t>& reply, std::uint8_t* room)
{
    std::uint8_t header[4];
    while (ReadAll(fd, header, sizeof header)) {
        const std::size_t n = header[0] | header[1] << 8 | header[2] << 16 | std::size_t{header[3]} << 24;
        if (n > platform::emulated::kMaxFrame || !ReadAll(fd, room, n) || !WriteAll(fd, reply.data(), reply.size())) {
            break;
        }
    }
    ::_exit(0);
}

}  // namespace

std::unique_ptr<BareSocketPeer> BareSocketPeer::Start(std::vector<std::uint8_t> reply, std::string* error)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    platform::emulated::UniqueFd ours(pair[0]), theirs(pair[1]);
    const auto room = std::make_unique_for_overwrite<std::uint8_t[]>(platform::emulated::kMaxFrame);
    const pid_t child = ::fork();
    if (child < 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    if (child == 0) {
        ours.Reset();
        Serve(theirs.Get(), reply, room.get());
    }
    return std::unique_ptr<BareSocketPeer>(new BareSocketPeer(std::move(ours), child));
}

BareSocketPeer::~BareSocketPeer()
{
    fd_.Reset();
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
}

bool BareSocketPeer::RoundTrip(std::span<const std::uint8_t> frame)
{
    return platform::emulated::WriteBytes(fd_.Get(), frame) && answers_.Next(fd_.Get()).has_value();
}

}  // namespace bench
