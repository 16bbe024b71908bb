/*
 * Carries protocol messages over a stream socket. Outgoing messages are encoded completely before
 * the first byte leaves, so an oversized one is refused without spoiling the stream. Incoming ones
 * take one of two paths: waiting reads from a descriptor, or bytes the caller has already
 * gathered. Both paths hold the length to the same bounds and end in ParseFrameBody.
 * ConnectEmulator uses the same writer and reader for the hello, and hands over the descriptor
 * only after the answer has matched.
 */
#include "platform/emulated/WireFrames.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "platform/emulated/CborReader.h"
#include "platform/emulated/WireFields.h"

namespace platform::emulated {
namespace {

// The least step by which ReadFrameBody grows its buffer, unless the frame lacks less than that.
constexpr std::size_t kReadChunk = 64 * 1024;

bool ReadAll(int fd, std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        // A signal came before any byte was taken, so the same call can be repeated.
        if (n < 0 && errno == EINTR) continue;
        // Zero means the peer closed. Bytes already taken are lost to the stream, so after a
        // failure the caller cannot resume at a frame boundary.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The first bytes of a frame with the descriptor the peer passed along with them, if any.
bool ReadWithFd(int fd, std::uint8_t* data, std::size_t size, UniqueFd* passed)
{
    // The CMSG macros reach into this buffer through cmsghdr pointers, hence the alignment.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    iovec piece{data, size};
    msghdr message{};
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = 0;
    do {
        // The descriptor is close-on-exec from the moment it arrives, which leaves no gap for an
        // exec in another thread to inherit it.
        n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int))) {
            int received = -1;
            // CMSG_DATA promises no alignment for an int, so the number is copied out.
            std::memcpy(&received, CMSG_DATA(c), sizeof received);
            passed->Reset(received);
        }
    }
    // recvmsg may stop short: with 1 of 4 bytes taken, ReadAll waits for the other 3. With nothing
    // left it succeeds at once.
    return ReadAll(fd, data + n, size - static_cast<std::size_t>(n));
}

// The inverse of FrameLength, lowest byte first: 0x0102 is stored as 02 01 00 00.
void PutLength(std::uint8_t* p, std::size_t n)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(n >> (8 * i));
}

}  // namespace

std::uint32_t FrameLength(const std::uint8_t* header)
{
    // Widened before the shift: a plain byte would become a signed int, and 0x80 or more shifted
    // by 24 would not fit it.
    return static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8 |
           static_cast<std::uint32_t>(header[2]) << 16 | static_cast<std::uint32_t>(header[3]) << 24;
}

// Malformed input is refused without exceptions; running out of memory still throws.
std::optional<Message> ParseFrameBody(std::span<const std::uint8_t> body)
{
    try {
        std::optional<Message> m = ReadCbor(body);
        // Well-formed CBOR that is an array or a bare value is refused too, since the callers look
        // fields up by key.
        if (!m || !m->is_object()) return std::nullopt;
        return m;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::uint8_t> EncodeFrame(const Message& message)
{
    // Leaves room for the header. to_cbor appends behind it, and the length is filled in once it
    // is known.
    std::vector<std::uint8_t> frame(4);
    Message::to_cbor(message, frame);
    const std::size_t n = frame.size() - 4;
    // Empty cannot be mistaken for a frame, as a real one has at least its four header bytes.
    if (n > kMaxFrame) return {};
    PutLength(frame.data(), n);
    return frame;
}

// After a refusal, frame still holds the oversized bytes behind a zero length, so it must not be
// sent.
bool EncodeFrameInto(const Message& message, SecureBytes& frame)
{
    frame.assign(4, 0);
    Message::to_cbor(message, frame);
    const std::size_t n = frame.size() - 4;
    if (n > kMaxFrame) return false;
    PutLength(frame.data(), n);
    return true;
}

bool WriteFrame(int fd, const Message& message)
{
    const std::vector<std::uint8_t> frame = EncodeFrame(message);
    return !frame.empty() && WriteBytes(fd, frame);
}

bool WriteFrameWithFd(int fd, const Message& message, int passed)
{
    std::vector<std::uint8_t> frame = EncodeFrame(message);
    if (frame.empty()) return false;
    if (passed < 0) return WriteBytes(fd, frame);
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    iovec piece{frame.data(), frame.size()};
    msghdr out{};
    out.msg_iov = &piece;
    out.msg_iovlen = 1;
    out.msg_control = control;
    out.msg_controllen = sizeof control;
    // Finds the header only because msg_control and msg_controllen are already set.
    cmsghdr* c = CMSG_FIRSTHDR(&out);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &passed, sizeof passed);
    ssize_t sent = 0;
    do {
        // With MSG_NOSIGNAL a closed peer gives an error here instead of a SIGPIPE, which would by
        // default end the process.
        sent = ::sendmsg(fd, &out, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    // The descriptor went with the first bytes; the rest, if any, goes plainly.
    return sent > 0 && WriteBytes(fd, std::span(frame).subspan(static_cast<std::size_t>(sent)));
}

// Gathers both spans into one call, so that the tail need not be copied behind the head. With both
// empty it succeeds without a call, which WriteFrameWithFd relies on when its first send took
// everything.
bool WriteBytes(int fd, std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail)
{
    while (!head.empty() || !tail.empty()) {
        // iovec has no const form; sendmsg only reads through these pointers.
        iovec pieces[2] = {{const_cast<std::uint8_t*>(head.data()), head.size()},
                           {const_cast<std::uint8_t*>(tail.data()), tail.size()}};
        msghdr message{};
        message.msg_iov = head.empty() ? pieces + 1 : pieces;
        message.msg_iovlen = head.empty() ? 1 : 2;
        const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        auto n = static_cast<std::size_t>(sent);
        // A short send can end in either span. With 4 bytes of head, 10 of tail and 6 sent, the
        // head is used up and the tail drops 2, leaving 8.
        const std::size_t fromHead = std::min(n, head.size());
        head = head.subspan(fromHead);
        tail = tail.subspan(n - fromHead);
    }
    return true;
}

bool ReadFrameBody(int fd, SecureBytes& body, UniqueFd* passed)
{
    std::uint8_t header[4];
    // The descriptor travels with the first bytes, so the header must be read by recvmsg; a plain
    // recv would discard it.
    if (!(passed ? ReadWithFd(fd, header, sizeof header, passed) : ReadAll(fd, header, sizeof header))) return false;
    const std::uint32_t n = FrameLength(header);
    // No CBOR item is empty, so a zero length is as invalid as one over the limit.
    if (n == 0 || n > kMaxFrame) return false;
    // Grown as the bytes come, so that a length alone claims no more memory than was there.
    body.clear();
    while (body.size() < n) {
        const std::size_t at = body.size();
        // For 200,000 announced bytes a buffer without room starts with 65,536, while one that has
        // the room from an earlier frame takes them in one step.
        body.resize(at + std::min<std::size_t>(n - at, std::max(kReadChunk, body.capacity() - at)));
        if (!ReadAll(fd, body.data() + at, body.size() - at)) return false;
    }
    return true;
}

std::optional<Message> ReadFrame(int fd, UniqueFd* passed)
{
    SecureBytes body;
    if (!ReadFrameBody(fd, body, passed)) return std::nullopt;
    return ParseFrameBody(body);
}

// Takes one frame per call, though several may be waiting; the caller repeats until nothing comes
// back.
std::optional<Message> TakeFrame(std::vector<std::uint8_t>& received, bool* bad)
{
    *bad = false;
    if (received.size() < 4) return std::nullopt;
    const std::uint32_t n = FrameLength(received.data());
    // The bytes stay in place: without a valid length there is no telling where the next frame
    // starts.
    if (n == 0 || n > kMaxFrame) {
        *bad = true;
        return std::nullopt;
    }
    // A length of 5 needs 9 bytes in all; with 8 the call leaves the buffer alone and *bad false.
    if (received.size() < 4 + static_cast<std::size_t>(n)) return std::nullopt;
    auto m = ParseFrameBody(std::span(received).subspan(4, n));
    // Only after parsing, which reads from this buffer. A body that does not parse is removed as
    // well.
    received.erase(received.begin(), received.begin() + 4 + n);
    if (!m) *bad = true;
    return m;
}

UniqueFd ConnectEmulator(const std::string& socketPath, std::string_view role, std::string* error, UniqueFd* passed)
{
    const auto fail = [&](const std::string& why) {
        if (error) *error = "emulator at " + socketPath + ": " + why;
        return UniqueFd();
    };
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit together with its terminating zero, which the copy below includes.
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) return fail("socket path too long or empty");
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fail(std::strerror(errno));
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return fail(std::strerror(errno));
    }
    const Message hello = {{"hello", kProtocolName}, {"version", kProtocolVersion}, {"role", role}};
    if (!WriteFrame(fd.Get(), hello)) return fail("hello not sent");
    const auto answer = ReadFrame(fd.Get(), passed);
    if (!answer) return fail("no answer to hello");
    // Looked at before the version, so that the emulator's own reason reaches the caller.
    if (const auto refused = TextField(*answer, "error", 1024)) return fail(*refused);
    // A missing or mistyped field reads as nothing, which is unequal to the expected value and so
    // counts as a mismatch.
    if (TextField(*answer, "hello", 64) != kProtocolName || UintField(*answer, "version", 255) != kProtocolVersion) {
        return fail("speaks another protocol version");
    }
    return fd;
}

}  // namespace platform::emulated
