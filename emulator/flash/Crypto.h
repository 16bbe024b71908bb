// The firmware's cryptography, over OpenSSL's libcrypto and zlib: AES-256 in CBC mode
// without padding, HMAC-SHA-256 and the reflected CRC-32 without inversions.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace emulator::flash {

using AesKey = std::array<std::uint8_t, 32>;
using MacKey = std::array<std::uint8_t, 32>;
using Block16 = std::array<std::uint8_t, 16>;
using Mac = std::array<std::uint8_t, 32>;

// In place over whole 16-byte blocks; false when the length is no multiple of 16.
bool AesCbc(bool encrypt, const AesKey& key, const Block16& iv, std::span<std::uint8_t> data);
Mac HmacSha256(const MacKey& key, std::span<const std::uint8_t> message);
// crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8) for each byte, from `initial`, nothing inverted.
std::uint32_t Crc32(std::span<const std::uint8_t> data, std::uint32_t initial);
// Bytes from the emulator's random source (emulator/RandomSource.h).
void RandomBytes(std::span<std::uint8_t> out);

}  // namespace emulator::flash
