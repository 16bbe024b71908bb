// Small readers of an FF03 controller's state, on any FF-group commander: status words
// from controller memory, the busy wait on the partition table, and the lock states and
// firmware class the "RD" page gives.
#pragma once

#include <cstdint>

#include "sdk/commands/CSCSICommander_FF03.h"
#include "sdk/commands/DOV_CTimer.h"

namespace services {

// Memory read of 512 bytes at address 12 (answer byte 0 must be 12): the LE32 at 6-9.
// 0, or 4 (value unchanged) when the read fails or the answer is another one.
std::uint32_t ReadStatusU32(const CSCSICommander_FF03& commander, std::uint32_t* value);
// At address 8 (byte 0 must be 8): the LE16 at 6-7, or byte 8.
std::uint32_t ReadStatusU16(const CSCSICommander_FF03& commander, std::uint32_t* value);
std::uint32_t ReadStatusByte(const CSCSICommander_FF03& commander, std::uint8_t* value);

// The partition table (65 bytes) once the controller is no longer busy (31): up to ten
// rounds of a 100 ms wait, TEST UNIT READY and a new read. 0; 1 another failure; 2 still busy.
std::uint32_t WaitWhileBusy(const CSCSICommander_FF03& commander, DOV_CTimer& timer, std::uint8_t* table);

// "RD" byte 511: 0 below 23, 1 at 23, 2 above.
std::uint32_t FirmwareClass(const std::uint8_t* rdPage);
// The bit pair of domain 0-3 in "RD" byte 74: 0 both set, 1 none, 2 the low bit, 3 the
// high bit; -1 for another domain.
int DomainLockState(std::uint8_t domain, const std::uint8_t* rdPage);
// Bits 0-1 of "RD" byte 166: 0 both, 1 none, 2 bit 0, -2 bit 1.
int CdromLockState(const std::uint8_t* rdPage);

}  // namespace services
