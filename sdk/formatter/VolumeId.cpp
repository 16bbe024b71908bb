/*
 * Hands out random 32-bit volume IDs from one generator shared by the whole process. It is seeded
 * on the first call and advanced under a mutex afterwards. Nothing excludes a repeated value.
 */
#include "sdk/formatter/VolumeId.h"

#include <array>
#include <chrono>
#include <mutex>
#include <random>

#include "platform/SecureRandom.h"

namespace formatter {
namespace {

std::mt19937 SeededGenerator()
{
    std::array<std::uint32_t, 8> seed{};
    if (!platform::SecureRandom(seed.data(), sizeof seed)) {
        // The ID only tells volumes apart; the clock still does that.
        seed[0] = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    std::seed_seq sequence(seed.begin(), seed.end());
    return std::mt19937(sequence);
}

}  // namespace

std::uint32_t NewFatVolumeId()
{
    static std::mutex mutex;
    // The language runs this initialisation once even if threads race here; the lock below
    // protects the generator's state on each draw.
    static std::mt19937 generator = SeededGenerator();
    const std::lock_guard<std::mutex> lock(mutex);
    return static_cast<std::uint32_t>(generator());
}

}  // namespace formatter
