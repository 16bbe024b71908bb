// The boot sectors of FAT volumes, from their templates and a layout.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/formatter/FatLayout.h"
#include "sdk/formatter/VolumeLabel.h"

namespace formatter {

// FAT12 and FAT16: one sector. BS_VolLab holds the label as the root directory does.
std::vector<std::uint8_t> BuildFatBootSector(const FatFigures& figures, const VolumeLabel& label,
                                             std::uint32_t volumeId, std::uint8_t driveNumber);

// FAT32: the boot sector, FSInfo and the second boot sector, then three zero sectors and
// the backup copy of the three at sectors 6 to 8, as BPB_BkBootSec names it: nine sectors.
std::vector<std::uint8_t> BuildFat32BootSectors(const FatFigures& figures, const VolumeLabel& label,
                                                std::uint32_t volumeId);

}  // namespace formatter
