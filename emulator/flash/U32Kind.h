// The controller kind the host reads from the default page (byte 397): 11 marks a drive
// that takes the U32 layout table, which alone knows layout codes such as 22.
#pragma once

#include "emulator/flash/FlashFirmware.h"

namespace emulator::flash {

// Sets byte 397 of the default page to 11 in the drive's first state, after the hooks
// installed so far; a bank that gives the default page keeps its own.
void MarkU32Kind(FlashFirmware& f);

}  // namespace emulator::flash
