// The core's handlers, by the rows they answer; each Register function sets its rows'.
#pragma once

#include <cstdint>

namespace emulator::flash {

class FlashFirmware;

void RegisterPageHandlers(FlashFirmware& firmware);       // information pages
void RegisterSectorHandlers(FlashFirmware& firmware);     // area sectors, hidden store, CD blocks
void RegisterPartitionHandlers(FlashFirmware& firmware);  // partition table and attributes
void RegisterStatusHandlers(FlashFirmware& firmware);     // memory, last command, password status, scrambled block
void RegisterInertHandlers(FlashFirmware& firmware);      // commands whose data mean nothing to the core
void RegisterSecureHandlers(FlashFirmware& firmware);     // F3 10-13, 41

// Whether an F3 operation travels protected (through a session's secure channel).
bool IsProtectedOp(std::uint8_t op);

}  // namespace emulator::flash
