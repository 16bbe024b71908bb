// The 5104 drive's partition rules beside the core's table:
//   FF 20 00 <type at 3> <size LE32 at 4-7> <mode at 8>: the size in sectors (LE32) the
//     drive gives a partition of type 2 (data) or 3 (CD-ROM) asked for that size: rounded
//     up to the bank's "sizeUnit", at least the type's minimum (size 0: the minimum), at
//     most the flash; another type or a mode above 2 is refused (status 1).
//   FF 26 00 00 'P' (partition, value 0 or 1, 0): sets or clears the partition's P parameter.
//   FF A0 in its 32-byte form: LE32 at 24 = 1 while the P parameter is set, byte 31 bit 2 for
//     a partition whose password cannot be removed ("fixedPasswords").
//   FF 42 blocks past the partition's end are refused with status 4.
//   FF A2 refuses a size above the partition's (status 1); on a fixed-password partition
//     FF A2 with size 0 and FF A7 are refused (status 1).
//   FF A0 word 1 of a partition with a password: the size FF A2 set it for (kept in the
//     state; the partition's size as the host sets it).
#pragma once

#include <memory>

#include "emulator/f5104/F5104Config.h"
#include "emulator/f5104/F5104State.h"
#include "emulator/f5104/SplitLun.h"
#include "emulator/flash/FlashFirmware.h"

namespace emulator::f5104 {

// Wraps the secure services' FF 42, A0, A2 and A7 (and FF 00 01 of a split LUN); call after
// they are installed. `split`: a layout-8 drive's LUN, else null.
void RegisterPartitionRules(flash::FlashFirmware& firmware, const F5104Config& config,
                            const std::shared_ptr<F5104Store>& store, const std::shared_ptr<SplitLun>& split);

}  // namespace emulator::f5104
