/*
 * Hex-encodes a command block one byte at a time, so that single password bytes can be replaced
 * while the rest stays readable.
 */
#include "emulator/flash/MaskedCdb.h"

#include "emulator/Hex.h"

namespace emulator::flash {

std::string MaskedCdb(std::span<const std::uint8_t> cdb)
{
    const bool password = cdb.size() >= 2 && cdb[0] == 0xFF && cdb[1] >= 0x62 && cdb[1] <= 0x67;
    std::string text;
    for (std::size_t i = 0; i < cdb.size(); ++i) text += password && i >= 5 && i <= 11 ? "**" : ToHex(cdb.subspan(i, 1));
    return text;
}

}  // namespace emulator::flash
