// The fingerprint processor's 512-byte frames as the controller carries them (FF 0F to
// FF 18 with byte 2 = 2): data at 0-463, a copy of the command block at 464-475, the
// scrambler's seed at 476-479, SHA-256 of bytes 0-479 (476-479 zero) at 480-511. The frame
// is whitened by a 32-bit shift register (per LE16 word in order: bit = parity(r & taps),
// r = r << 1 | bit, word ^= r & 0xFFFF) from a non-zero seed, which is then stored at
// 476-479; under a frame key each 16-byte block is AES-128 encrypted on its own.
#pragma once

#include <cstdint>
#include <optional>

#include "emulator/flash/Command.h"
#include "emulator/flash/services/ServiceCrypto.h"

namespace emulator::f5304 {

using flash::Bytes;
using flash::ByteView;
using flash::Key16;

constexpr std::size_t kFrame = 512;
constexpr std::size_t kFrameData = 464;

// What a reply fault spoils: the digest, the command block copy, or bytes 465 and 466
// swapped (which the host takes).
enum class ReplyFault { kNone, kDigest, kEcho, kSwappedEcho };

class FrameCodec {
public:
    explicit FrameCodec(std::uint32_t taps) : taps_(taps) {}

    // A frame from the host, plain (476-479 zero); nothing when its command block copy is
    // not `cdb` or its digest does not hold.
    std::optional<Bytes> Open(ByteView frame, const flash::Cdb& cdb, const std::optional<Key16>& key) const;
    // A reply carrying `data` (up to 464 bytes) for the command block `cdb`.
    Bytes Seal(ByteView data, const flash::Cdb& cdb, const std::optional<Key16>& key, ReplyFault fault) const;
    // Whitens (or restores) the frame's 256 words from the seed.
    void Scramble(std::span<std::uint8_t> frame, std::uint32_t seed) const;

private:
    std::uint32_t taps_;
};

}  // namespace emulator::f5304
