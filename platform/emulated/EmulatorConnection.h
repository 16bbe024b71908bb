// One connection of the emulated backend to the emulator: requests carry an id and are
// answered in order. Calls from several threads take turns. Frames are written and read in
// buffers the connection keeps from call to call, wiped once a call is done.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/emulated/RequestFrame.h"
#include "platform/emulated/WireFrames.h"

namespace platform::emulated {

class EmulatorConnection {
public:
    // Connects in the "devices" role; null with *error when no emulator answers.
    static std::unique_ptr<EmulatorConnection> Open(const std::string& socketPath, std::string* error);

    // Sends the request (its "id" is filled in) and returns the reply. When the emulator
    // is gone the reply is {"code": 1167}; an unreadable or mismatched reply ends the
    // connection the same way.
    Message Call(Message request);
    // The same for a request that write puts into the connection's own frame (the id is
    // filled in); for the calls that carry commands and data.
    Message CallFrame(const std::function<void(RequestFrame&)>& write);

    const std::string& SocketPath() const { return socketPath_; }

private:
    EmulatorConnection(UniqueFd fd, std::string socketPath) : fd_(std::move(fd)), socketPath_(std::move(socketPath)) {}

    // Under the lock: sends what write(id) writes (false: it could not) and reads the
    // reply; the buffers are wiped after.
    template <class Write>
    Message Exchange(Write write);

    std::mutex mutex_;
    UniqueFd fd_;
    std::uint64_t nextId_ = 1;
    const std::string socketPath_;
    SecureBytes sent_, received_;
    RequestFrame frame_;
};

// The reply's "code": 0 or a WinError code; a reply without one is a failure (31), a
// protocol error (87: the request was not understood).
int CodeOf(const Message& reply);

}  // namespace platform::emulated
