// The page fields and blocks a secure flash drive reports that the core leaves open, set
// once in the state of its first run unless the bank gives the page or block:
//   default page: firmware type (BE) at 154, the controller id (BE) at 382 when the bank
//     names one, the flash geometry at 396;
//   "INFO": the geometry at 396 and a production-tool record (tool 13 at 219, version
//     3.11.00 at 220-222);
//   "RD": layout marker 0xA5 with the alignment unit 0x2000 (LE16 at 4), the HID stream
//     unit 8 at 75, the firmware class at 511;
//   memory block 8: the protected pages (LE16 at 6).
// The 06 56 block is the bank's "flashInfo", else a Toshiba MLC chip of generation 3.
#pragma once

#include "emulator/flash/FlashConfig.h"
#include "emulator/flash/FlashState.h"
#include "emulator/flash/services/ServicesConfig.h"

namespace emulator::flash {

void FillServicePages(FlashState& state, const FlashConfig& core, const ServicesConfig& services);
Bytes FlashInfoBlock(const ServicesConfig& services);

}  // namespace emulator::flash
