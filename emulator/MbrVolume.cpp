/*
 * Reads sector 0 and checks the first entry of its partition table, giving that partition's start
 * or nothing when a check fails.
 */
#include "emulator/MbrVolume.h"

#include <vector>

#include "emulator/ByteOrder.h"

namespace emulator {

std::optional<std::uint64_t> FirstPartitionStart(const LunStore& store)
{
    constexpr std::size_t kEntry = 446, kMbrBytes = 512;
    if (store.SectorSize() < kMbrBytes || store.Sectors() == 0) return std::nullopt;
    std::vector<std::uint8_t> sector(store.SectorSize());
    if (!store.Read(0, sector)) return std::nullopt;
    const std::span<const std::uint8_t> entry = std::span(sector).subspan(kEntry, 16);
    const bool signature = sector[510] == 0x55 && sector[511] == 0xAA;
    if (!signature || (entry[0] != 0x00 && entry[0] != 0x80) || entry[4] == 0) return std::nullopt;
    // The sum is made in 64 bits, so two 32-bit fields cannot wrap. A partition may end exactly
    // with the LUN: start 2048 and count 6144 fit 8192 sectors.
    const std::uint64_t start = LittleEndian(entry.subspan(8, 4)), count = LittleEndian(entry.subspan(12, 4));
    if (start == 0 || count == 0 || start + count > store.Sectors()) return std::nullopt;
    return start;
}

}  // namespace emulator
