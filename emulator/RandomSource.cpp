/*
 * Draws random bytes from one process-wide source, whose mutex guards both the choice of generator
 * and the seeded generator's state.
 */
#include "emulator/RandomSource.h"

#include <openssl/rand.h>

#include <mutex>
#include <random>
#include <stdexcept>

namespace emulator {
namespace {

struct Source {
    std::mutex mutex;
    std::optional<std::mt19937_64> seeded;
};

Source& TheSource()
{
    static Source source;
    return source;
}

}  // namespace

void RandomBytes(std::span<std::uint8_t> out)
{
    Source& s = TheSource();
    std::lock_guard lock(s.mutex);
    if (s.seeded) {
        // One draw per byte, its top eight bits kept, so the split into calls does not matter: 3
        // bytes and then 5 equal 8 at once.
        for (std::uint8_t& b : out) b = static_cast<std::uint8_t>((*s.seeded)() >> 56);
        return;
    }
    if (!out.empty() && RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
        throw std::runtime_error("no random bytes");
    }
}

void SeedRandom(std::optional<std::uint64_t> seed)
{
    Source& s = TheSource();
    std::lock_guard lock(s.mutex);
    // Giving the same seed again restarts its sequence.
    s.seeded.reset();
    if (seed) s.seeded.emplace(*seed);
}

}  // namespace emulator
