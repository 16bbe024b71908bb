/*
 * Reads and writes the table's fields by offset in the raw 65 bytes, so the stored form is also
 * the transfer form and byte order is dealt with at each access.
 */
#include "emulator/flash/PartitionTable.h"

#include <algorithm>

#include "emulator/ByteOrder.h"

namespace emulator::flash {

std::optional<PartitionTable> PartitionTable::From(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < kSize) return std::nullopt;
    PartitionTable t;
    std::copy_n(bytes.begin(), kSize, t.bytes_.begin());
    return t;
}

std::uint16_t PartitionTable::Attributes(unsigned i) const
{
    return static_cast<std::uint16_t>(LittleEndian(std::span(bytes_).subspan(3 + 8 * i, 2)));
}

std::uint32_t PartitionTable::Size(unsigned i) const
{
    // Entry i starts at 1 + 8 * i, so the last size, for i = 7, fills bytes 61-64.
    return LittleEndian(std::span(bytes_).subspan(5 + 8 * i, 4));
}

void PartitionTable::SetEntry(unsigned i, std::uint8_t type, std::uint16_t attributes, std::uint32_t size)
{
    bytes_[1 + 8 * i] = type;
    // The index byte repeats i, as WriteTable demands of tables from the host.
    bytes_[2 + 8 * i] = static_cast<std::uint8_t>(i);
    SetAttributes(i, attributes);
    PutLittleEndian(std::span(bytes_).subspan(5 + 8 * i, 4), size);
}

void PartitionTable::SetAttributes(unsigned i, std::uint16_t attributes)
{
    PutLittleEndian(std::span(bytes_).subspan(3 + 8 * i, 2), attributes);
}

}  // namespace emulator::flash
