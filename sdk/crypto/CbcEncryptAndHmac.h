// AES-CBC encryption and HMAC-SHA-256 of the same plain bytes in one pass: where the
// processor has both instruction sets, the hash runs in the wait of the cipher's chain.
#pragma once

#include <cstddef>

#include "sdk/crypto/CSHA2.h"

// Encrypts length bytes (whole 16-byte blocks) from in to out under the AES key of 16, 24
// or 32 bytes, iv ending as the last cipher block, and hands the same plain bytes to the
// HMAC context as CSHA2::HmacUpdate does. in and out may be the same buffer. 0; 1 a key of
// another length (nothing done).
unsigned int CbcEncryptAndHmac(const unsigned char* key, int keyLength, unsigned char* iv, const unsigned char* in,
                               unsigned char* out, std::size_t length, CSHA2::Context& mac);
