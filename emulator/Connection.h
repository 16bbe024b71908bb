// One client connection of the emulator: the hello, then requests (devices, control)
// or the event subscription (events), until the client leaves.
#pragma once

#include <cstdint>

#include "emulator/Emulator.h"

namespace emulator {

void ServeConnection(Emulator& emulator, int fd, std::uint64_t session);

}  // namespace emulator
