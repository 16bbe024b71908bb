// The enciphered device-authentication key: 128 bytes under AES-256-CBC with the key's first
// 16 bytes as IV. Opened, bytes 0-11 hold the check value, 12-31 the SHA-1 of bytes 32-95,
// 32-95 the 64-byte key.
#pragma once

#include <cstdint>

namespace f5304 {

// 0 with the key in out (64 bytes); 1 a null pointer; 3 the check value differs; 4 the
// digest differs (out untouched on failure).
int DecryptKeyBlob(const std::uint8_t* blob, std::uint8_t* out, const std::uint8_t* key, const std::uint8_t* check);

}  // namespace f5304
