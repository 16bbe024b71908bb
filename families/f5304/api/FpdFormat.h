// The fingerprint drive's formatter on its device object: FAT by size (ReformatVolume) and
// exFAT (CUDVDevice_FPD::FormatExFat), written to an area with the controller's vendor sector
// writes and range clears over the object's own target, with this drive's profile.
#pragma once

#include <cstdint>

#include "families/f5304/api/CUDVDevice_FPD.h"

namespace f5304 {

// FAT12 below 32680 sectors, FAT16 below 4194304, FAT32 from there on, over the target as
// it is, with no volume handling of its own: its caller holds the volume (FormatTargetHold)
// before it destroys anything. 0; 1 refused before anything is written (a total that cannot
// hold the volume, a FAT32 reserved count that does not fit); else the first failing
// command's code, nothing sent after it.
std::uint32_t ReformatVolume(CUDVDevice_FPD& device, std::uint32_t totalSectors, std::uint32_t area,
                             const char* label);

}  // namespace f5304
