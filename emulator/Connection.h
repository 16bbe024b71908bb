// One client connection of the emulator: the hello, then requests (devices, control)
// until the client leaves, or the event subscription (events), which is only set up here.
#pragma once

#include <cstdint>

#include "emulator/Emulator.h"

namespace emulator {

// kSubscribed: fd is an event subscriber now, to be kept open and watched for the client's
// leaving (Server), then unsubscribed before it is closed.
enum class Served { kEnded, kSubscribed };

Served ServeConnection(Emulator& emulator, int fd, std::uint64_t session);

}  // namespace emulator
