#include "platform/emulated/WireFrames.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "platform/emulated/WireFields.h"

namespace platform::emulated {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::uint32_t LengthOf(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Without exceptions for malformed input, yet the parser still throws for a container
// that claims more elements than memory can hold (and on running out of memory).
std::optional<Message> ParseMap(const std::uint8_t* data, std::size_t size)
{
    try {
        Message m = Message::from_cbor(data, data + size, true, false);
        if (m.is_discarded() || !m.is_object()) return std::nullopt;
        return m;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::vector<std::uint8_t> EncodeFrame(const Message& message)
{
    std::vector<std::uint8_t> frame(4);
    Message::to_cbor(message, frame);
    const std::size_t n = frame.size() - 4;
    if (n > kMaxFrame) return {};
    for (int i = 0; i < 4; ++i) frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
    return frame;
}

bool WriteFrame(int fd, const Message& message)
{
    const std::vector<std::uint8_t> frame = EncodeFrame(message);
    return !frame.empty() && WriteAll(fd, frame.data(), frame.size());
}

std::optional<Message> ReadFrame(int fd)
{
    std::uint8_t header[4];
    if (!ReadAll(fd, header, sizeof header)) return std::nullopt;
    const std::uint32_t n = LengthOf(header);
    if (n == 0 || n > kMaxFrame) return std::nullopt;
    // Grown as the bytes come, so that a length alone claims no memory.
    std::vector<std::uint8_t> body;
    while (body.size() < n) {
        const std::size_t at = body.size();
        body.resize(at + std::min<std::size_t>(n - at, kReadChunk));
        if (!ReadAll(fd, body.data() + at, body.size() - at)) return std::nullopt;
    }
    return ParseMap(body.data(), body.size());
}

std::optional<Message> TakeFrame(std::vector<std::uint8_t>& received, bool* bad)
{
    *bad = false;
    if (received.size() < 4) return std::nullopt;
    const std::uint32_t n = LengthOf(received.data());
    if (n == 0 || n > kMaxFrame) {
        *bad = true;
        return std::nullopt;
    }
    if (received.size() < 4 + static_cast<std::size_t>(n)) return std::nullopt;
    auto m = ParseMap(received.data() + 4, n);
    received.erase(received.begin(), received.begin() + 4 + n);
    if (!m) *bad = true;
    return m;
}

UniqueFd ConnectEmulator(const std::string& socketPath, std::string_view role, std::string* error)
{
    const auto fail = [&](const std::string& why) {
        if (error) *error = "emulator at " + socketPath + ": " + why;
        return UniqueFd();
    };
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) return fail("socket path too long or empty");
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fail(std::strerror(errno));
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return fail(std::strerror(errno));
    }
    const Message hello = {{"hello", kProtocolName}, {"version", kProtocolVersion}, {"role", role}};
    if (!WriteFrame(fd.Get(), hello)) return fail("hello not sent");
    const auto answer = ReadFrame(fd.Get());
    if (!answer) return fail("no answer to hello");
    if (const auto refused = TextField(*answer, "error", 1024)) return fail(*refused);
    if (TextField(*answer, "hello", 64) != kProtocolName || UintField(*answer, "version", 255) != kProtocolVersion) {
        return fail("speaks another protocol version");
    }
    return fd;
}

}  // namespace platform::emulated
