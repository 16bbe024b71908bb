// The fingerprint processor's frames below the transport: the status CRC, the frame
// scrambler and the sealing of the session handle.
//
// Scrambler: a 32-bit register seeded with a random non-zero value; for each of the 256
// little-endian 16-bit words of a 512-byte frame the register steps once (shifted left,
// the new low bit the parity of register & taps) and the word is XORed with its low 16
// bits. The seed then goes in clear to bytes 476-479. Both ends share the taps (bit 31 set).
#pragma once

#include <cstddef>
#include <cstdint>

namespace f5304 {

inline constexpr std::size_t kFrameSize = 512;
inline constexpr std::size_t kFrameSeedAt = 476;

// CRC-16/MCRF4XX: initial 0xFFFF, reflected polynomial 0x8408, no final XOR.
std::uint16_t Crc16(const std::uint8_t* data, std::size_t length);

// Fills out from the secure random source; false when it fails.
bool FpdRandomBytes(std::uint8_t* out, std::size_t length);

// XORs the frame with the register's stream from seed (the same call undoes it).
void FpdApplyScrambler(std::uint8_t* frame, std::uint32_t seed, std::uint32_t taps);
// Scrambles with a fresh non-zero seed and stores the seed; false when randomness fails.
bool FpdScrambleFrame(std::uint8_t* frame, std::uint32_t taps);
// Undoes the scrambler with the stored seed and zeroes the seed's bytes.
void FpdDescrambleFrame(std::uint8_t* frame, std::uint32_t taps);

// The session handle: 128 bytes under AES-256-CBC with a key and an IV drawn once per
// process, so a handle opens only in the process that sealed it. Sealing renews bytes 0-31
// of the session with random filler. False when randomness or the cipher fails.
bool FpdSealSession(std::uint8_t* handle, std::uint8_t* session);
bool FpdUnsealSession(const std::uint8_t* handle, std::uint8_t* session);

}  // namespace f5304
