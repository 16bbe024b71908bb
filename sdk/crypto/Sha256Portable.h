// The SHA-256 compression function (FIPS 180-2, 6.2.2) in portable C++, for processors
// without the SHA instructions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sha256_portable {

// Compresses count 64-byte blocks into the eight state words.
void Compress(std::uint32_t state[8], const unsigned char* blocks, std::size_t count);

}  // namespace sha256_portable
