// AES (FIPS 197) on the processor's AES instructions (AES-NI). Call only when
// crypto_cpu::AesUsable() says so. Each call derives its round keys from the raw key and
// wipes them, and leaves no key material in the vector registers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace aes_ni {

// ECB over blocks 16-byte blocks under one key schedule; in and out may be the same buffer.
void Ecb(bool decrypt, const unsigned char* key, int keyLength, const unsigned char* in, unsigned char* out,
         std::size_t blocks);
// CBC over blocks 16-byte blocks; iv ends as the last cipher block. in and out may be the same buffer.
void Cbc(bool decrypt, const unsigned char* key, int keyLength, unsigned char* iv, const unsigned char* in,
         unsigned char* out, std::size_t blocks);

// CBC encryption of count 64-byte pieces that also compresses each plain piece into the
// SHA-256 state on the SHA instructions before it is encrypted, so that the hash runs in
// the chain's wait; iv ends as the last cipher block. Call only when crypto_cpu::ShaUsable()
// says so too. in and out may be the same buffer.
void CbcEncryptHashing(const unsigned char* key, int keyLength, unsigned char* iv, const unsigned char* in,
                       unsigned char* out, std::size_t count, std::uint32_t shaState[8]);

}  // namespace aes_ni
