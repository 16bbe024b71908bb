#include "platform/emulated/EmulatorConnection.h"

#include <climits>

#include "platform/WinError.h"
#include "platform/emulated/WireFields.h"

namespace platform::emulated {

std::unique_ptr<EmulatorConnection> EmulatorConnection::Open(const std::string& socketPath, std::string* error)
{
    UniqueFd fd = ConnectEmulator(socketPath, "devices", error);
    if (!fd) return nullptr;
    return std::unique_ptr<EmulatorConnection>(new EmulatorConnection(std::move(fd), socketPath));
}

template <class Write>
Message EmulatorConnection::Exchange(Write write)
{
    const Message gone = {{"code", kErrorDeviceNotConnected}};
    if (!fd_) return gone;
    const std::uint64_t id = nextId_++;
    std::optional<Message> reply;
    if (write(id) && ReadFrameBody(fd_.Get(), received_)) reply = ParseFrameBody(received_);
    SecureWipe(sent_.data(), sent_.size());
    SecureWipe(received_.data(), received_.size());
    if (!reply || UintField(*reply, "id", UINT64_MAX) != id) {
        fd_.Reset();
        return gone;
    }
    return std::move(*reply);
}

Message EmulatorConnection::Call(Message request)
{
    std::lock_guard lock(mutex_);
    return Exchange([&](std::uint64_t id) {
        request["id"] = id;
        return EncodeFrameInto(request, sent_) && WriteBytes(fd_.Get(), sent_);
    });
}

Message EmulatorConnection::CallFrame(const std::function<void(RequestFrame&)>& write)
{
    std::lock_guard lock(mutex_);
    write(frame_);
    Message reply = Exchange([&](std::uint64_t id) {
        return frame_.Finish(id) && WriteBytes(fd_.Get(), frame_.Head(), frame_.TailBytes());
    });
    frame_.Wipe();
    return reply;
}

int CodeOf(const Message& reply)
{
    if (TextField(reply, "error", SIZE_MAX)) return kErrorInvalidParameter;
    const auto code = UintField(reply, "code", INT_MAX);
    return code ? static_cast<int>(*code) : kErrorGenFailure;
}

}  // namespace platform::emulated
