// The SHA-256 compression function for processors with AVX2 but without the SHA
// instructions: the message schedules of two blocks at a time in the vector registers, the
// rounds in scalar code on BMI2's rotations. Call only when crypto_cpu::Avx2Usable() says
// so. Wipes the schedule it stored and leaves nothing in the vector registers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sha256_vector {

// Compresses count 64-byte blocks into the eight state words.
void Compress(std::uint32_t state[8], const unsigned char* blocks, std::size_t count);

}  // namespace sha256_vector
