// Where a LUN's volume starts: once sector 0 holds a valid master boot record, the volume is
// its first partition, else the whole LUN.
#pragma once

#include <cstdint>
#include <optional>

#include "emulator/LunStore.h"

namespace emulator {

// The first sector of partition 1 when sector 0 is a valid MBR (signature 55 AA, entry 0
// with status 0x00 or 0x80, a non-zero type, and a non-empty range inside the LUN).
std::optional<std::uint64_t> FirstPartitionStart(const LunStore& store);

}  // namespace emulator
