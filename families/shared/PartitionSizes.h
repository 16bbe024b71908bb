// The sizes and CD-ROM lock of a device record from its partition table (65 bytes: the
// count, then up to 8 entries of type, number, LE16 attributes and LE32 size in sectors),
// as the 5104 and 5304 APIs fill it. Beside the records of DovTypes.h, at global scope.
#pragma once

#include <cstdint>

#include "families/shared/DovTypes.h"

// The LUN count and the LUN indexes of a layout (-1 where the layout has no such partition).
struct LunLayout {
    std::uint32_t count = 0;
    int cdrom = -1;
    int secure = -1;
    int publicArea = -1;
};

inline constexpr std::uint32_t kSingleLunLayout = 8;

// Fills dwCDROMSize, iIsCDROMLocked and (layout other than 8) dwSecureAreaSize and
// dwPublicAreaSize. 34 when the table does not fit the layout.
std::uint32_t ApplyPartitionTable(const std::uint8_t* table, std::uint32_t layoutCode, const LunLayout& layout,
                                  _TUDVDeviceInfo& info);
