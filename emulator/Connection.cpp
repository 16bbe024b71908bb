#include "emulator/Connection.h"

#include <sys/socket.h>

#include <mutex>
#include <optional>

#include "emulator/Requests.h"
#include "platform/emulated/CborFields.h"
#include "platform/emulated/FrameReader.h"
#include "platform/emulated/WireFields.h"

namespace emulator {
namespace {

using platform::emulated::CborFields;
using platform::emulated::ReadFrame;
using platform::emulated::WriteBytes;
using platform::emulated::WriteFrame;

const Message kHello = {{"hello", platform::emulated::kProtocolName},
                        {"version", platform::emulated::kProtocolVersion}};

// The role of a good hello; empty for anything else.
std::string RoleOf(const Message& hello)
{
    using namespace platform::emulated;
    if (TextField(hello, "hello", 64) != kProtocolName || UintField(hello, "version", 255) != kProtocolVersion) {
        return {};
    }
    const std::string role = TextField(hello, "role", 16).value_or("");
    return role == "devices" || role == "events" || role == "control" ? role : "";
}

Message WithId(Message reply, std::optional<std::uint64_t> id)
{
    if (id) reply["id"] = *id;
    return reply;
}

// body: the request's CBOR bytes, for the capture.
Message Dispatch(Emulator& emulator, Session& session, bool control, const Message& request,
                 std::span<const std::uint8_t> body)
{
    try {
        std::lock_guard lock(emulator.Mutex());
        if (control) return HandleControlRequest(emulator, request);
        emulator.Capture().Add(body);
        Message reply = HandleDeviceRequest(emulator, session, request);
        emulator.Parks().Claim(session.pid);  // parks only commands, but notes the request
        return reply;
    } catch (const std::exception& e) {
        return {{"error", e.what()}};
    }
}

// The client's process, for the parks (ParkedAnswers); 0 when the socket does not say.
pid_t PeerProcess(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? peer.pid : 0;
}

// A SCSI request of a devices connection, served from its frame and answered straight into
// the reply's frame; false when that is longer than a frame may be.
bool AnswerScsi(Emulator& emulator, Session& session, const CborFields& request, std::span<const std::uint8_t> body,
                platform::SecureBytes& frame, std::shared_ptr<ParkedAnswers::Park>& park)
{
    const auto id = request.Uint("id", UINT64_MAX);
    std::optional<ScsiAnswer> answer;
    try {
        std::lock_guard lock(emulator.Mutex());
        emulator.Capture().Add(body);
        answer = HandleScsi(emulator, request);
        park = emulator.Parks().Claim(session.pid);
    } catch (const std::exception& e) {
        return platform::emulated::EncodeFrameInto(WithId({{"error", e.what()}}, id), frame);
    }
    return EncodeScsiAnswer(*answer, id, frame);
}

// A HID request of a devices connection, served from its frame and answered straight into
// the reply's frame; false when that is longer than a frame may be.
bool AnswerHid(Emulator& emulator, Session& session, std::string_view op, const CborFields& request,
               std::span<const std::uint8_t> body, platform::SecureBytes& frame,
               std::shared_ptr<ParkedAnswers::Park>& park)
{
    const auto id = request.Uint("id", UINT64_MAX);
    std::optional<HidAnswer> answer;
    try {
        std::lock_guard lock(emulator.Mutex());
        emulator.Capture().Add(body);
        answer = HandleHid(emulator, session, op, request);
        park = emulator.Parks().Claim(session.pid);
    } catch (const std::exception& e) {
        return platform::emulated::EncodeFrameInto(WithId({{"error", e.what()}}, id), frame);
    }
    return EncodeHidAnswer(*answer, id, frame);
}

// Any other request, read into a message and answered as one.
bool AnswerMessage(Emulator& emulator, Session& session, bool control, std::span<const std::uint8_t> body,
                   platform::SecureBytes& frame)
{
    const auto request = platform::emulated::ParseFrameBody(body);
    if (!request) return false;
    const auto id = platform::emulated::UintField(*request, "id", UINT64_MAX);
    return platform::emulated::EncodeFrameInto(WithId(Dispatch(emulator, session, control, *request, body), id), frame);
}

// A control request that waits outside the lock: until an answer of the drive is parked, or
// the process it names has ended.
bool AwaitPark(Emulator& emulator, const CborFields& request, int fd, platform::SecureBytes& frame)
{
    const auto id = request.Uint("id", UINT64_MAX);
    const auto serial = request.Text("serial", 64);
    const auto pid = request.Uint("pid", INT32_MAX);
    if (!serial || !pid) {
        return platform::emulated::EncodeFrameInto(WithId({{"error", "await-park needs serial and pid"}}, id), frame);
    }
    const bool parked = emulator.Parks().Await(emulator.Mutex(), std::string(*serial), static_cast<pid_t>(*pid), fd);
    return platform::emulated::EncodeFrameInto(WithId({{"code", 0}, {"parked", parked}}, id), frame);
}

// Under the lock, so that no event goes out before the hello's answer.
bool Subscribe(Emulator& emulator, int fd)
{
    std::lock_guard lock(emulator.Mutex());
    emulator.Subscribe(fd);
    if (platform::emulated::WriteFrameWithFd(fd, kHello, emulator.Plugs().Fd())) return true;
    emulator.Unsubscribe(fd);
    return false;
}

}  // namespace

Served ServeConnection(Emulator& emulator, int fd, std::uint64_t sessionId)
{
    const auto hello = ReadFrame(fd);
    const std::string role = hello ? RoleOf(*hello) : "";
    if (role.empty()) {
        WriteFrame(fd, {{"error", "expected a hello of vardex-emulator protocol version " +
                                      std::to_string(platform::emulated::kProtocolVersion) +
                                      " in the role devices, events or control"}});
        return Served::kEnded;
    }
    if (role == "events") return Subscribe(emulator, fd) ? Served::kSubscribed : Served::kEnded;
    if (!WriteFrame(fd, kHello)) return Served::kEnded;
    Session session{sessionId, {}, PeerProcess(fd)};
    const bool control = role == "control";
    platform::emulated::FrameReader reader;  // kept from request to request, like the reply's frame
    platform::SecureBytes frame;
    while (const auto body = reader.Next(fd)) {
        // Read in place first: a SCSI or HID request's bytes stay in the reader's buffer.
        const auto fields = CborFields::Read(*body);
        if (!fields) break;
        if (control && fields->Text("op", 64) == "await-park") {
            if (!AwaitPark(emulator, *fields, fd, frame) || !WriteBytes(fd, frame)) break;
            continue;
        }
        const std::string_view op = control ? "" : fields->Text("op", 64).value_or("");
        std::shared_ptr<ParkedAnswers::Park> park;
        const bool encoded = op == "scsi"          ? AnswerScsi(emulator, session, *fields, *body, frame, park)
                             : op.starts_with("hid.") ? AnswerHid(emulator, session, op, *fields, *body, frame, park)
                                                     : AnswerMessage(emulator, session, control, *body, frame);
        if (park) emulator.Parks().Hold(emulator.Mutex(), park, fd);
        if (!encoded || !WriteBytes(fd, frame)) break;
    }
    std::lock_guard lock(emulator.Mutex());
    emulator.ReleaseSession(sessionId);
    return Served::kEnded;
}

}  // namespace emulator
