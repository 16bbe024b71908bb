// The SDK's generator for choices that protect nothing (the visit order of the key
// pieces, the pick of a handshake key record): one per library, seeded once from the
// secure source, shared by every thread under a lock.
#pragma once

#include <cstdint>

namespace services {

// A value in [0, 2^32).
std::uint32_t PrivateRandom();

}  // namespace services
