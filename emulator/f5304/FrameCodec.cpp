/*
 * Builds and checks the 512-byte frames. Sealing lays down data and command block, adds the
 * digest, whitens, stores the seed and encrypts last; opening undoes these steps in reverse. Both
 * sides must agree on the seed bytes being zero while the digest is taken.
 */
#include "emulator/f5304/FrameCodec.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <bit>

#include "emulator/ByteOrder.h"
#include "emulator/flash/Crypto.h"

namespace emulator::f5304 {
namespace {

// Each field ends where the next begins: 464 + 12 = 476, 476 + 4 = 480, and 480 + 32 = 512.
constexpr std::size_t kCdbAt = 464, kSeedAt = 476, kDigestAt = 480;

void PutDigest(Bytes& frame)
{
    std::fill_n(frame.begin() + kSeedAt, 4, 0);
    const flash::Digest d = flash::Sha256(ByteView(frame).first(kDigestAt));
    std::copy(d.begin(), d.end(), frame.begin() + kDigestAt);
}

}  // namespace

void FrameCodec::Scramble(std::span<std::uint8_t> frame, std::uint32_t seed) const
{
    // XOR makes this its own inverse. With taps 1 and seed 1 the parity is 1, so r becomes 3 and
    // the first two bytes are XORed with 0x03 and 0x00.
    std::uint32_t r = seed;
    for (std::size_t at = 0; at + 1 < frame.size(); at += 2) {
        const auto bit = static_cast<std::uint32_t>(std::popcount(r & taps_) & 1);
        r = r << 1 | bit;
        frame[at] ^= static_cast<std::uint8_t>(r);
        frame[at + 1] ^= static_cast<std::uint8_t>(r >> 8);
    }
}

std::optional<Bytes> FrameCodec::Open(ByteView in, const flash::Cdb& cdb, const std::optional<Key16>& key) const
{
    if (in.size() != kFrame) return std::nullopt;
    Bytes frame(in.begin(), in.end());
    if (key && !flash::Aes128Ecb(false, *key, frame)) return std::nullopt;
    // The seed is readable only after decryption. Scramble also garbles the seed bytes, hence the
    // zeroing that follows.
    Scramble(frame, static_cast<std::uint32_t>(LittleEndian(ByteView(frame).subspan(kSeedAt, 4))));
    std::fill_n(frame.begin() + kSeedAt, 4, 0);
    const flash::Digest d = flash::Sha256(ByteView(frame).first(kDigestAt));
    const bool digestHolds = CRYPTO_memcmp(d.data(), frame.data() + kDigestAt, d.size()) == 0;
    if (!digestHolds || !std::equal(cdb.begin(), cdb.end(), frame.begin() + kCdbAt)) return std::nullopt;
    return frame;
}

Bytes FrameCodec::Seal(ByteView data, const flash::Cdb& cdb, const std::optional<Key16>& key, ReplyFault fault) const
{
    Bytes frame(kFrame, 0);
    std::copy_n(data.begin(), std::min(data.size(), kFrameData), frame.begin());
    std::copy(cdb.begin(), cdb.end(), frame.begin() + kCdbAt);
    // Echo faults go in before the digest, so the digest still holds and only the command block
    // comparison can notice them.
    if (fault == ReplyFault::kEcho) frame[kCdbAt + 3] ^= 0x01;
    if (fault == ReplyFault::kSwappedEcho) std::swap(frame[kCdbAt + 1], frame[kCdbAt + 2]);
    PutDigest(frame);
    if (fault == ReplyFault::kDigest) frame[kDigestAt] ^= 0x01;
    // A zero seed would keep the register at zero and leave the frame unwhitened.
    std::uint32_t seed = 0;
    while (seed == 0) flash::RandomBytes(std::span(reinterpret_cast<std::uint8_t*>(&seed), sizeof seed));
    Scramble(frame, seed);
    // Stored after whitening, which would otherwise alter it.
    PutLittleEndian(std::span(frame).subspan(kSeedAt, 4), seed);
    if (key) flash::Aes128Ecb(true, *key, frame);
    return frame;
}

}  // namespace emulator::f5304
