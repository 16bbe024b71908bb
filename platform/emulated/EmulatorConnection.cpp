/*
 * Exchanges one request and one reply at a time with the emulator. Call works on Message objects,
 * ExchangeFrame on the frame built in place; both number the request with NextId and let Answers
 * compare the reply's id. A failed exchange closes the socket, and later requests then fail
 * without being sent.
 */
#include "platform/emulated/EmulatorConnection.h"

#include <climits>

#include "platform/WinError.h"
#include "platform/emulated/WireFields.h"

namespace platform::emulated {
namespace {

int CodeFrom(bool error, std::optional<std::uint64_t> code)
{
    // An error text outranks any code. A reply with neither, or with a code above INT_MAX, is a
    // general failure and never passes for success.
    if (error) return kErrorInvalidParameter;
    return code ? static_cast<int>(*code) : kErrorGenFailure;
}

}  // namespace

std::unique_ptr<EmulatorConnection> EmulatorConnection::Open(const std::string& socketPath, std::string* error)
{
    UniqueFd fd = ConnectEmulator(socketPath, "devices", error);
    if (!fd) return nullptr;
    return std::unique_ptr<EmulatorConnection>(new EmulatorConnection(std::move(fd), socketPath));
}

std::optional<std::uint64_t> EmulatorConnection::NextId()
{
    if (!fd_) return std::nullopt;
    return nextId_++;
}

bool EmulatorConnection::Answers(std::optional<std::uint64_t> replyId, std::uint64_t id)
{
    if (replyId == id) return true;
    // A late reply would otherwise be read as the answer to the next request. An empty replyId
    // never equals id, so failed sends and reads end here too.
    fd_.Reset();
    return false;
}

Message EmulatorConnection::Call(Message request)
{
    std::lock_guard lock(mutex_);
    const Message gone = {{"code", kErrorDeviceNotConnected}};
    const auto id = NextId();
    if (!id) return gone;
    request["id"] = *id;
    std::optional<Message> reply;
    if (EncodeFrameInto(request, sent_) && WriteBytes(fd_.Get(), sent_)) {
        if (const auto body = reader_.Next(fd_.Get())) reply = ParseFrameBody(*body);
    }
    // Done before the id is checked, so both ways out leave the request wiped.
    SecureWipe(sent_.data(), sent_.size());
    reader_.Release();
    if (!Answers(reply ? UintField(*reply, "id", UINT64_MAX) : std::nullopt, *id)) return gone;
    return std::move(*reply);
}

// Takes no lock itself: the caller must hold mutex_, as the id, frame and reader are shared.
std::optional<CborFields> EmulatorConnection::ExchangeFrame()
{
    const auto id = NextId();
    if (!id) return std::nullopt;
    std::optional<CborFields> reply;
    if (frame_.Finish(*id) && WriteBytes(fd_.Get(), frame_.Head(), frame_.TailBytes())) {
        if (const auto body = reader_.Next(fd_.Get())) reply = CborFields::Read(*body);
    }
    if (!Answers(reply ? reply->Uint("id", UINT64_MAX) : std::nullopt, *id)) return std::nullopt;
    return reply;
}

int CodeOf(const Message& reply)
{
    return CodeFrom(TextField(reply, "error", SIZE_MAX).has_value(), UintField(reply, "code", INT_MAX));
}

int CodeOf(const CborFields& reply)
{
    return CodeFrom(reply.Text("error", SIZE_MAX).has_value(), reply.Uint("code", INT_MAX));
}

}  // namespace platform::emulated
