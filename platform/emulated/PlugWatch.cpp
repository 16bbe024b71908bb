#include "platform/emulated/PlugWatch.h"

#include <sys/socket.h>

#include <cerrno>

#include "platform/emulated/WireFrames.h"

namespace platform::emulated {

bool PlugWatch::Changed()
{
    if (!fd_) {
        fd_ = ConnectEmulator(socketPath_, "events", nullptr);
        return true;
    }
    bool arrived = false;
    std::uint8_t chunk[512];
    for (;;) {
        const ssize_t n = ::recv(fd_.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            arrived = true;  // what an event says does not matter: the topology moved
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return arrived;
        fd_.Reset();  // dropped or gone: the next look subscribes again
        return true;
    }
}

}  // namespace platform::emulated
