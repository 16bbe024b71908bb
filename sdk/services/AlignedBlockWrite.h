// A run of 512-byte sectors written in aligned units: the sectors before the first unit
// boundary and after the last one go through one writer, each whole unit through another.
// Shared by every device object that writes its CD-ROM area this way.
#pragma once

#include <cstdint>
#include <functional>

namespace services {

// writer(first sector, sector count, data): 0 or the command's result.
using SectorWriter = std::function<std::uint32_t(std::uint32_t, std::uint32_t, const std::uint8_t*)>;

// count sectors from lba. 0, the first failing write's result, or 1 (before any write) for
// unit 0, a null buffer or a range past the 32-bit sector numbers.
std::uint32_t WriteAlignedBlocks(std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer,
                                 std::uint32_t unit, const SectorWriter& writeEdge, const SectorWriter& writeUnit);

}  // namespace services
