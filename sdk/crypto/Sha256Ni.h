// The SHA-256 compression function on the processor's SHA instructions. Call only when
// crypto_cpu::ShaUsable() says so. Leaves no message or state words in the vector registers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sha256_ni {

// Compresses count 64-byte blocks into the eight state words.
void Compress(std::uint32_t state[8], const unsigned char* blocks, std::size_t count);

}  // namespace sha256_ni
