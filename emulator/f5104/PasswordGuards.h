// What a 5104 drive's partition passwords guard:
//   - the raw hidden area (06 0A / 06 0B, and FF 06 01 / FF 05 01 of area 0xFF): refused
//     with status 4 while partition 0xFF has a password and is not logged in, status 8 for
//     sectors beyond its end; the record's sub-command is 0x0106 for a read, 0x0105 for a
//     write, on both transports;
//   - a disk LUN with a password that is not logged in: READ(10) and WRITE(10) are refused
//     with DATA PROTECT 07/74/71 (logical unit access not authorized).
#pragma once

#include <memory>

#include "emulator/flash/FlashFirmware.h"
#include "emulator/flash/services/ServicesState.h"

namespace emulator::f5104 {

// Wraps the core's raw-area handlers; call after the secure services are installed.
void RegisterRawAreaGuard(flash::FlashFirmware& firmware, const std::shared_ptr<const flash::ServiceStore>& store);

// The refusal of a READ(10) or WRITE(10) to a locked LUN; nothing for any other command.
std::optional<ScsiReply> LockedLunRefusal(flash::FlashFirmware& firmware, const flash::ServiceStore& store,
                                          Drive& drive, const ScsiRequest& request);

}  // namespace emulator::f5104
