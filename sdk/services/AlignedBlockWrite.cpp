/*
 * Splits a sector range so that the middle part goes out in whole, aligned units and the uneven
 * ends go through a separate writer. Parts are written in ascending order, and the first nonzero
 * result ends the call, with earlier parts already written.
 */
#include "sdk/services/AlignedBlockWrite.h"

#include <algorithm>

namespace services {

std::uint32_t WriteAlignedBlocks(std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer,
                                 std::uint32_t unit, const SectorWriter& writeEdge, const SectorWriter& writeUnit)
{
    constexpr std::uint64_t kSector = 512;
    if (unit == 0 || buffer == nullptr || std::uint64_t{lba} + count > 0x100000000ull) return 1;
    const std::uint64_t first = (std::uint64_t{lba} + unit - 1) / unit * unit;
    // LBA 10, count 33 and unit 8 give a head of 6, three units from 16 and a tail of 3 at 40. A
    // count of 3 ends before sector 16, so min makes it all head.
    const auto head = static_cast<std::uint32_t>(std::min<std::uint64_t>(first - lba, count));
    const std::uint32_t whole = (count - head) / unit;
    const std::uint32_t tail = (count - head) % unit;
    std::uint32_t at = lba;
    const std::uint8_t* data = buffer;
    const auto step = [&](const SectorWriter& write, std::uint32_t sectors) {
        const std::uint32_t result = write(at, sectors, data);
        at += sectors;
        data += kSector * sectors;
        return result;
    };
    if (head > 0) {
        if (const std::uint32_t result = step(writeEdge, head); result != 0) return result;
    }
    for (std::uint32_t i = 0; i < whole; ++i) {
        if (const std::uint32_t result = step(writeUnit, unit); result != 0) return result;
    }
    if (tail > 0) return step(writeEdge, tail);
    return 0;
}

}  // namespace services
