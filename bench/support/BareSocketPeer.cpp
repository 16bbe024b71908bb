/*
 * Forks a child that answers each frame with a prepared reply, for timing a socket round trip with
 * next to no work behind it. Start makes the socket pair and the child's buffer before the fork;
 * the child then stays in Serve while the parent keeps its end in the returned object. RoundTrip
 * sends one frame and waits for one answer. The destructor closes the parent's end, which ends the
 * child.
 */
#include "bench/support/BareSocketPeer.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/emulated/WireFrames.h"

namespace bench {
namespace {

// A stream socket may take only part of the bytes, so the rest is sent in further writes.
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
// Each read takes what has come, as the emulator's frame reader does, so that a frame
// written at once costs one read here as there.
[[noreturn]] void Serve(int fd, const std::vector<std::vector<std::uint8_t>>& replies, std::uint8_t* room,
                        std::size_t roomSize)
{
    std::size_t held = 0, next = 0;
    for (;;) {
        const ssize_t got = ::read(fd, room + held, roomSize - held);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        held += static_cast<std::size_t>(got);
        // Leaves less than one frame behind, and no frame is larger than the room, so the next
        // read has space.
        while (held >= 4) {
            const std::size_t frame = 4 + platform::emulated::FrameLength(room);
            // Such a frame could never be held whole, and waiting for the rest would not end.
            if (frame > roomSize) ::_exit(0);
            if (held < frame) break;
            const std::vector<std::uint8_t>& reply = replies[next];
            next = (next + 1) % replies.size();
            if (!WriteAll(fd, reply.data(), reply.size())) ::_exit(0);
            std::memmove(room, room + frame, held - frame);
            held -= frame;
        }
    }
    ::_exit(0);
}

}  // namespace

std::unique_ptr<BareSocketPeer> BareSocketPeer::Start(std::vector<std::vector<std::uint8_t>> replies,
                                                      std::string* error)
{
    if (replies.empty()) {
        *error = "a bare peer with no reply";
        return nullptr;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    platform::emulated::UniqueFd ours(pair[0]), theirs(pair[1]);
    constexpr std::size_t kRoom = 4 + platform::emulated::kMaxFrame;
    const auto room = std::make_unique_for_overwrite<std::uint8_t[]>(kRoom);
    const pid_t child = ::fork();
    if (child < 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    if (child == 0) {
        // With its own copy of the parent's end open, the child would never read an end of file.
        ours.Reset();
        Serve(theirs.Get(), replies, room.get(), kRoom);
    }
    return std::unique_ptr<BareSocketPeer>(new BareSocketPeer(std::move(ours), child));
}

BareSocketPeer::~BareSocketPeer()
{
    // Must come before the wait: the child leaves only when its read finds the socket closed.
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
