// AES (FIPS 197) in portable C++ over the lookup tables, for processors without the AES
// instructions. Each call derives its round keys from the raw key and wipes them.
#pragma once

#include <cstddef>

namespace aes_portable {

// ECB over blocks 16-byte blocks under one key schedule; in and out may be the same buffer.
void Ecb(bool decrypt, const unsigned char* key, int keyLength, const unsigned char* in, unsigned char* out,
         std::size_t blocks);
// CBC over blocks 16-byte blocks; iv ends as the last cipher block. in and out may be the same buffer.
void Cbc(bool decrypt, const unsigned char* key, int keyLength, unsigned char* iv, const unsigned char* in,
         unsigned char* out, std::size_t blocks);

}  // namespace aes_portable
