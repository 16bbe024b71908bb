// The SCSI commands every drive answers the same way: TEST UNIT READY, REQUEST SENSE,
// INQUIRY (with VPD pages 0x00 and 0x80), READ CAPACITY(10), READ(10) and WRITE(10).
// Any other opcode is refused with ILLEGAL REQUEST, invalid command operation code.
#pragma once

#include "emulator/Drive.h"
#include "emulator/ScsiExchange.h"

namespace emulator {

ScsiReply AnswerSharedCommand(Drive& drive, const ScsiRequest& request);

// Whether the shared command set knows the opcode (its CDBs are logged whole).
bool IsSharedCommand(std::uint8_t opcode);

}  // namespace emulator
