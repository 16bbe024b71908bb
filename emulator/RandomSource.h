// The random bytes the firmware models draw: OpenSSL's generator, or, once seeded (the
// control request "random", for tests and benchmarks only), a generator that gives the same
// bytes for the same seed, so that a command stream played again meets the same answers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace emulator {

void RandomBytes(std::span<std::uint8_t> out);
// Nothing: OpenSSL's generator again.
void SeedRandom(std::optional<std::uint64_t> seed);

}  // namespace emulator
