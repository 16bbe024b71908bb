// A flash drive's state on its first run: information pages made from its bank identity
// where the bank gives none, a partition table of its LUNs, the memory blocks.
#pragma once

#include "emulator/Bank.h"
#include "emulator/flash/FlashConfig.h"
#include "emulator/flash/FlashState.h"

namespace emulator::flash {

FlashState FirstState(const BankDrive& drive, const FlashConfig& config);
// The partition table of the LUNs as they are now.
PartitionTable TableOfLuns(const BankDrive& drive, const std::vector<std::uint64_t>& sectors);

}  // namespace emulator::flash
