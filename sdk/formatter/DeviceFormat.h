// The formatter's entry points on a drive: exFAT or FAT (12, 16 or 32 by size) from sector 0
// of the target, by plain vendor sector writes to an area or through a secure session. The
// device object's own pages give the alignment unit ("RD") and FAT32's erase unit (byte 396
// of the untagged page); a page that cannot be read gives none (byte 396 then reads 0).
#pragma once

#include <cstdint>

#include "sdk/services/DOV32FormatUnits.h"

class CUDVDevice_Base;
class CUDVDevice_U32;

namespace formatter {

using SecureFormatUnits = DOV32FormatUnits;

// Plain: the device's target must be of kind 1 to 4; FAT zero areas are cleared by the
// controller when the device's U32 flag is set. Results: 0; 1 refused before anything is
// written (a target kind outside 1-4, a total that cannot hold the volume); else the first
// failing command's code, nothing sent after it.
std::uint32_t FormatExFatPlain(const CUDVDevice_Base& device, std::uint32_t totalSectors, std::uint32_t area,
                               const char* label);
std::uint32_t FormatFatPlain(const CUDVDevice_Base& device, std::uint32_t totalSectors, std::uint32_t area,
                             const char* label);

// Secure, in the domain of session (advanced by every write). Results: 0; 1 refused before
// anything is written (no session, an access unit outside 1-64, a total that cannot hold the
// volume, FAT without a domain unit); exFAT: else the first failing write's code; FAT: the
// writer's 1, 2 or 3.
std::uint32_t FormatExFatSecure(const CUDVDevice_U32& device, std::uint8_t* session, std::uint32_t totalSectors,
                                const char* label, SecureFormatUnits units);
std::uint32_t FormatFatSecure(const CUDVDevice_U32& device, std::uint8_t* session, std::uint32_t totalSectors,
                              const char* label, SecureFormatUnits units);

}  // namespace formatter
