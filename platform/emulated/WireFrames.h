// Frames of the emulator protocol (emulator/PROTOCOL.md): a 4-byte little-endian length,
// then one CBOR map. Shared by the emulated backend, the emulator and its control clients.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <span>

#include <nlohmann/json.hpp>

#include "platform/SecureBytes.h"
#include "platform/emulated/UniqueFd.h"

namespace platform::emulated {

using Message = nlohmann::json;

inline constexpr int kProtocolVersion = 1;
inline constexpr const char* kProtocolName = "vardex-emulator";
inline constexpr std::uint32_t kMaxFrame = 64u << 20;
// The most output reports one "hid.write-reports" request carries.
inline constexpr std::size_t kMaxReportsPerWrite = 256;

// The length a frame's 4-byte header announces.
std::uint32_t FrameLength(const std::uint8_t* header);
// One message as a frame's bytes (empty when it is larger than a frame may be).
std::vector<std::uint8_t> EncodeFrame(const Message& message);
// The same into frame, which keeps its room; false when it is larger than a frame may be.
bool EncodeFrameInto(const Message& message, SecureBytes& frame);
// Writes one frame whole; false when the peer is gone.
bool WriteFrame(int fd, const Message& message);
// The same with a descriptor passed along (SCM_RIGHTS); as WriteFrame when passed is -1.
bool WriteFrameWithFd(int fd, const Message& message, int passed);
// Writes head, then tail, whole; false when the peer is gone.
bool WriteBytes(int fd, std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail = {});
// Reads one frame, waiting for it; nothing when the peer closed or sent no CBOR map. With
// passed, a descriptor the peer sent along with the frame lands there.
std::optional<Message> ReadFrame(int fd, UniqueFd* passed = nullptr);
// Reads one frame's CBOR bytes into body, which keeps its room from frame to frame; false
// when the peer closed or sent a length out of bounds.
bool ReadFrameBody(int fd, SecureBytes& body, UniqueFd* passed = nullptr);
// The CBOR map of a frame's bytes; nothing when they hold none.
std::optional<Message> ParseFrameBody(std::span<const std::uint8_t> body);
// Takes the first complete frame off the front of bytes received so far. Nothing when it
// is incomplete; *bad is set when the stream cannot be read on (too long, not a map).
std::optional<Message> TakeFrame(std::vector<std::uint8_t>& received, bool* bad);

// Connects to the emulator's socket and exchanges the hello for the role
// ("devices", "events" or "control"). An empty descriptor with *error on failure. With
// passed, a descriptor sent along with the hello's answer lands there.
UniqueFd ConnectEmulator(const std::string& socketPath, std::string_view role, std::string* error,
                         UniqueFd* passed = nullptr);

}  // namespace platform::emulated
