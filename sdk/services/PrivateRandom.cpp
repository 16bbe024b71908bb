/*
 * Hands out 32-bit values from one Mersenne Twister, created and seeded on the first call.
 */
#include "sdk/services/PrivateRandom.h"

#include <chrono>
#include <mutex>
#include <random>

#include "platform/SecureRandom.h"

namespace services {

std::uint32_t PrivateRandom()
{
    static std::mutex mutex;
    static std::mt19937 generator = [] {
        std::uint32_t seed = 0;
        if (!platform::SecureRandom(&seed, sizeof seed)) {
            seed = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        }
        return std::mt19937(seed);
    }();
    // Each draw changes the generator's state, so concurrent callers must take turns.
    const std::lock_guard<std::mutex> lock(mutex);
    return static_cast<std::uint32_t>(generator());
}

}  // namespace services
