// One connection of the emulated backend to the emulator: requests carry an id and are
// answered in order. Calls from several threads take turns. Frames are written and read in
// buffers the connection keeps from call to call, wiped once a call is done.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/emulated/CborFields.h"
#include "platform/emulated/FrameReader.h"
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
    // The same for the calls that carry commands and data: write(RequestFrame&) puts the
    // request into the connection's own frame (the id is filled in), read(const
    // CborFields&) takes what it needs from the reply in place. False, read not called,
    // when the emulator is gone or its reply does not hold.
    template <class Write, class Read>
    bool CallFrame(Write write, Read read)
    {
        std::lock_guard lock(mutex_);
        write(frame_);
        const std::optional<CborFields> reply = ExchangeFrame();
        frame_.Wipe();
        if (reply) read(*reply);
        reader_.Release();
        return reply.has_value();
    }

    const std::string& SocketPath() const { return socketPath_; }

private:
    EmulatorConnection(UniqueFd fd, std::string socketPath) : fd_(std::move(fd)), socketPath_(std::move(socketPath)) {}

    // Under the lock: the next id; none when the connection has ended.
    std::optional<std::uint64_t> NextId();
    // Under the lock: whether the reply answers id; ends the connection when not.
    bool Answers(std::optional<std::uint64_t> replyId, std::uint64_t id);
    // Under the lock: sends the frame and reads the reply's fields, valid until the
    // reader's release.
    std::optional<CborFields> ExchangeFrame();

    std::mutex mutex_;
    UniqueFd fd_;
    std::uint64_t nextId_ = 1;
    const std::string socketPath_;
    SecureBytes sent_;
    FrameReader reader_;
    RequestFrame frame_;
};

// The reply's "code": 0 or a WinError code; a reply without one is a failure (31), a
// protocol error (87: the request was not understood).
int CodeOf(const Message& reply);
int CodeOf(const CborFields& reply);

}  // namespace platform::emulated
