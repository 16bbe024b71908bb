/*
 * Protects the data exchanged with the fingerprint processor and the session its caller keeps.
 * Scrambling XORs a frame with a register stream and leaves the seed in the frame, which
 * descrambling reads back. Sealing and unsealing both run through Cbc, which shares one key and IV
 * across the process.
 */
#include "families/f5304/api/FpdFrameCoding.h"

#include <bit>
#include <cstring>
#include <mutex>

#include "platform/SecureRandom.h"
#include "sdk/commands/CommandBlock.h"
#include "sdk/crypto/CAES.h"
#include "sdk/crypto/CSHA2.h"

namespace f5304 {
namespace {

constexpr std::size_t kSessionSize = 128;

// The sealing key and IV of this process, drawn at first use.
struct SealingKey {
    sdkcmd::WipedBlock<32> key;
    sdkcmd::WipedBlock<16> iv;
    bool ok = false;
};

const SealingKey& ProcessSealingKey()
{
    // The draw happens once even with several threads. A failed draw is not repeated: ok stays
    // false and each later seal or unseal fails.
    static SealingKey sealing;
    static std::once_flag once;
    std::call_once(once, [] {
        sdkcmd::WipedBlock<320> material;
        if (!platform::SecureRandom(material.data(), 320)) return;
        sdkcmd::WipedBlock<32> digest;
        const CSHA2 sha{};
        sha.Hash(material.data(), 256, sealing.key.data(), 0);
        sha.Hash(material.data() + 64, 256, digest.data(), 0);
        // The digest has 32 bytes, of which the IV takes the first 16.
        sealing.iv.Copy(0, digest.data(), 16);
        sealing.ok = true;
    });
    return sealing;
}

bool Cbc(int mode, const std::uint8_t* in, std::uint8_t* out)
{
    const SealingKey& sealing = ProcessSealingKey();
    if (!sealing.ok) return false;
    CAES aes;
    // The cipher works on a copy, so the shared IV stays the same for each call whatever CryptCbc
    // does to its argument.
    sdkcmd::WipedBlock<16> iv = sealing.iv;
    return aes.SetKey(sealing.key.data(), 32) == 0 &&
           aes.CryptCbc(mode, static_cast<int>(kSessionSize), iv.data(), in, out) == 0;
}

}  // namespace

std::uint16_t Crc16(const std::uint8_t* data, std::size_t length)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        // Bits are taken lowest first. A single 0x00 byte gives 0x0F87, and a length of 0 returns
        // the initial 0xFFFF.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
    }
    return crc;
}

bool FpdRandomBytes(std::uint8_t* out, std::size_t length) { return platform::SecureRandom(out, length); }

void FpdApplyScrambler(std::uint8_t* frame, std::uint32_t seed, std::uint32_t taps)
{
    std::uint32_t reg = seed;
    for (std::size_t at = 0; at < kFrameSize; at += 2) {
        // The register steps before its first use, so the seed itself is not XORed in. Seed 1 with
        // taps 0x80000001 has parity 1 and gives 3.
        reg = (reg << 1) | static_cast<std::uint32_t>(std::popcount(reg & taps) & 1);
        frame[at] ^= static_cast<std::uint8_t>(reg);
        frame[at + 1] ^= static_cast<std::uint8_t>(reg >> 8);
    }
}

bool FpdScrambleFrame(std::uint8_t* frame, std::uint32_t taps)
{
    std::uint32_t seed = 0;
    // A zero register has parity 0 and stays zero, which would leave the frame unscrambled, so a
    // zero seed is drawn again.
    while (seed == 0) {
        if (!FpdRandomBytes(reinterpret_cast<std::uint8_t*>(&seed), sizeof seed)) return false;
    }
    FpdApplyScrambler(frame, seed, taps);
    // Must follow the scrambling, which covers these four bytes too. They are overwritten, so a
    // frame cannot carry data there.
    for (int i = 0; i < 4; ++i) frame[kFrameSeedAt + i] = static_cast<std::uint8_t>(seed >> (8 * i));
    return true;
}

void FpdDescrambleFrame(std::uint8_t* frame, std::uint32_t taps)
{
    std::uint32_t seed = 0;
    // The seed has to be read before the XOR below changes its bytes.
    for (int i = 0; i < 4; ++i) seed |= static_cast<std::uint32_t>(frame[kFrameSeedAt + i]) << (8 * i);
    FpdApplyScrambler(frame, seed, taps);
    std::memset(frame + kFrameSeedAt, 0, 4);
}

bool FpdSealSession(std::uint8_t* handle, std::uint8_t* session)
{
    // The filler comes first because it fills the first two cipher blocks; through the chaining,
    // the same session seals to a different handle each time despite the fixed IV.
    return FpdRandomBytes(session, 32) && Cbc(CAES::kEncrypt, session, handle);
}

bool FpdUnsealSession(const std::uint8_t* handle, std::uint8_t* session) { return Cbc(CAES::kDecrypt, handle, session); }

}  // namespace f5304
