// The boot sectors of FAT volumes, from their templates and a layout.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/formatter/FatLayout.h"
#include "sdk/formatter/VolumeLabel.h"

namespace formatter {

// bootLabel is what BS_VolLab holds (padded as the root's label entry is): the flash writers
// give the type's name (FatTypeLabel), the fingerprint FAT32 writer the caller's label.
VolumeLabel FatTypeLabel(FatType type);

// FAT12 and FAT16: one sector.
std::vector<std::uint8_t> BuildFatBootSector(const FatFigures& figures, const VolumeLabel& bootLabel,
                                             std::uint32_t volumeId, std::uint8_t driveNumber);

// FAT32: the boot sector, FSInfo and the second boot sector, then zero sectors up to the
// backup copy of the three at backupSector (BPB_BkBootSec, at least 3): backupSector + 3 sectors.
std::vector<std::uint8_t> BuildFat32BootSectors(const FatFigures& figures, const VolumeLabel& bootLabel,
                                                std::uint32_t volumeId, std::uint32_t backupSector = 6);

}  // namespace formatter
