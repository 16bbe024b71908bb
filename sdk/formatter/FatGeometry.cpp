/*
 * Derives the recorded disk geometry from a sector count and the erase unit from a page byte, both
 * by fixed rules without touching a device.
 */
#include "sdk/formatter/FatGeometry.h"

namespace formatter {

FatGeometry GetFatGeometry(std::uint32_t totalSectors)
{
    FatGeometry g;
    g.disk.sectorsPerTrack = 32;
    g.disk.heads = totalSectors <= 65536 ? 2 : 16;
    g.cylinders = totalSectors / g.disk.sectorsPerTrack / g.disk.heads;
    return g;
}

std::uint32_t GetEraseUnitSectors(std::uint8_t geometryByte)
{
    std::uint32_t base = 16;
    switch (geometryByte & 0x0F) {
        case 1: case 3: case 6: case 9: case 10: base = 32; break;
        case 4: case 7: case 11: case 12: base = 64; break;
        case 8: case 13: base = 128; break;
        default: break;
    }
    std::uint32_t divisor = 1;
    switch (geometryByte >> 4) {
        case 0: case 1: case 2: case 3: divisor = 4; break;
        case 5: case 6: divisor = 2; break;
        default: break;
    }
    // Byte 0x58 gives 128 / 2 = 64 sectors, and byte 0 gives 16 / 4 = 4.
    return base / divisor;
}

}  // namespace formatter
