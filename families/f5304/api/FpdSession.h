// The fingerprint session between API calls: 128 bytes that the caller keeps sealed
// (FpdSealSession). Offsets are part of the sealed form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace f5304 {

namespace fpd {
inline constexpr std::size_t kSessionSize = 128;
inline constexpr std::size_t kRawStatus = 32;     // 32 bytes: the processor's last status
inline constexpr std::size_t kFrameKey = 64;      // 16 bytes: the session key of the last unlock
inline constexpr std::size_t kFrameKeyPresent = 80;
inline constexpr std::size_t kTransaction = 84;   // u32, 0 when none runs
inline constexpr std::size_t kStatusCrc = 88;     // u16 of the raw status at the last poll
inline constexpr std::size_t kResult = 90;        // the operation's result byte
inline constexpr std::size_t kFirstStop = 91;     // 1 until a stop request was handled
inline constexpr std::size_t kDigest = 96;        // 32 bytes: SHA-256 of the last digested frame

// Raw status bytes (at kRawStatus + ...).
inline constexpr std::size_t kStatusFlags = 0;    // bit 0 answer ready; 6 changed (ours); 7 unreadable (ours)
inline constexpr std::size_t kStatusBusy = 1;
inline constexpr std::size_t kStatusCommand = 6;
inline constexpr std::size_t kStatusEvents = 7;   // bits 2, 3, 4
inline constexpr std::size_t kStatusEcho = 8;     // u32: the processor's transaction id

// Result bytes.
inline constexpr std::uint8_t kNoAnswer = 224;
inline constexpr std::uint8_t kOtherTransaction = 225;
inline constexpr std::uint8_t kOtherCommand = 226;
inline constexpr std::uint8_t kStopped = 227;
inline constexpr std::uint8_t kEventRefused = 228;
inline constexpr std::uint8_t kFrameFailed = 241;
}  // namespace fpd

}  // namespace f5304
