#include "platform/emulated/PlugWatch.h"

#include <sys/socket.h>

#include <cerrno>

#include "platform/emulated/WireFrames.h"

namespace platform::emulated {

bool PlugWatch::Changed()
{
    if (!fd_) {
        Subscribe();
        return true;
    }
    const std::uint64_t now = counter_->Value();
    if (now == seen_) return false;
    seen_ = now;  // read before the socket: an event after it moves the counter again
    if (!Drain()) fd_.Reset();  // dropped or gone: the next look subscribes again
    return true;
}

void PlugWatch::Subscribe()
{
    UniqueFd page;
    fd_ = ConnectEmulator(socketPath_, "events", nullptr, &page);
    counter_ = SharedCounter::Map(page);
    if (!counter_) {
        fd_.Reset();
        return;
    }
    seen_ = counter_->Value();
}

bool PlugWatch::Drain()
{
    std::uint8_t chunk[512];
    for (;;) {
        const ssize_t n = ::recv(fd_.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) continue;  // what an event says does not matter: the topology moved
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

}  // namespace platform::emulated
