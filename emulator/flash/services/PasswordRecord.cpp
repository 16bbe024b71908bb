#include "emulator/flash/services/PasswordRecord.h"

#include "emulator/ByteOrder.h"
#include "emulator/flash/Crypto.h"
#include "emulator/flash/services/ServiceOutcomes.h"

namespace emulator::flash {

std::optional<Digest> PasswordEntry(ByteView params, unsigned index)
{
    constexpr std::size_t kEntry = 144, kLongest = 136;
    if (params.size() < (index + 1) * kEntry) return std::nullopt;
    const ByteView entry = params.subspan(index * kEntry, kEntry);
    const std::size_t n = entry[0];
    if (n == 0 || n > kLongest || !AllZero(entry.subspan(1, 3))) return std::nullopt;
    const ByteView password = entry.subspan(8, n);
    if (Crc32(password, static_cast<std::uint32_t>(n << 24)) != LittleEndian(entry.subspan(4, 4))) return std::nullopt;
    return Sha256(password);
}

}  // namespace emulator::flash
