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

Message EmulatorConnection::Call(Message request)
{
    const Message gone = {{"code", kErrorDeviceNotConnected}};
    std::lock_guard lock(mutex_);
    if (!fd_) return gone;
    const std::uint64_t id = nextId_++;
    request["id"] = id;
    std::optional<Message> reply;
    if (WriteFrame(fd_.Get(), request)) reply = ReadFrame(fd_.Get());
    if (!reply || UintField(*reply, "id", UINT64_MAX) != id) {
        fd_.Reset();
        return gone;
    }
    return std::move(*reply);
}

int CodeOf(const Message& reply)
{
    if (TextField(reply, "error", SIZE_MAX)) return kErrorInvalidParameter;
    const auto code = UintField(reply, "code", INT_MAX);
    return code ? static_cast<int>(*code) : kErrorGenFailure;
}

}  // namespace platform::emulated
