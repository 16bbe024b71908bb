/*
 * Collects plug events that the emulator sends on a connection of their own. Drain first moves the
 * bytes that are waiting on the socket into received_, then cuts frames from it and turns them
 * into arrivals and removals by drive letter. Bytes that do not yet make up a frame stay in
 * received_ for a later call.
 */
#include "platform/emulated/EmulatedEvents.h"

#include <sys/socket.h>

#include <cctype>
#include <cerrno>

#include "platform/emulated/WireFields.h"
#include "platform/emulated/WireFrames.h"

namespace platform::emulated {

EmulatedEvents::EmulatedEvents(const std::string& socketPath) : fd_(ConnectEmulator(socketPath, "events", nullptr)) {}

void EmulatedEvents::Receive()
{
    std::uint8_t chunk[4096];
    while (fd_) {
        const ssize_t n = ::recv(fd_.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // Zero is the peer's orderly close, a negative count a real socket error; either ends the
        // subscription for good, as nothing here reconnects.
        if (n <= 0) {
            fd_.Reset();  // the emulator is gone: what arrived is still drained
            return;
        }
        received_.insert(received_.end(), chunk, chunk + n);
    }
}

std::vector<DeviceEvent> EmulatedEvents::Drain()
{
    std::lock_guard lock(mutex_);
    Receive();
    std::vector<DeviceEvent> events;
    bool bad = false;
    while (auto m = TakeFrame(received_, &bad)) {
        const auto kind = TextField(*m, "event", 16);
        const auto letter = TextField(*m, "letter", 1);
        // The frame is already taken, so skipping it cannot stall the loop.
        if (!kind || !letter || letter->empty()) continue;
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>((*letter)[0])));
        if (c < 'A' || c > 'Z') continue;
        if (*kind == "arrival") events.push_back({DeviceEvent::Kind::kArrival, c});
        if (*kind == "removal") events.push_back({DeviceEvent::Kind::kRemoval, c});
    }
    if (bad) {  // the stream cannot be read on
        fd_.Reset();
        received_.clear();
    }
    return events;
}

}  // namespace platform::emulated
