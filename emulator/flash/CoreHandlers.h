// The core's handlers, by the rows they answer; each Register function sets its rows'.
#pragma once

#include <cstdint>
#include <string>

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
// Whether the core leaves a row to the family models: key exchange and session set-up,
// partition passwords, the protected hidden area, the CD-ROM lock, the partition-size
// rule, the fingerprint processor's frames and the 5104 form of the information page (the protected operations other than
// F3 10-13 and 41 are left to them through their secure handlers).
bool LeftToFamilies(const std::string& row);

}  // namespace emulator::flash
