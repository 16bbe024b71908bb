// The controller's partition table, 65 bytes: a count (at most 8), then eight entries of
// type (3 CD-ROM, 2 disk), index, attributes (LE16, bit 0 write protection) and size in
// 512-byte sectors (LE32).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace emulator::flash {

class PartitionTable {
public:
    static constexpr std::size_t kSize = 65;
    static constexpr unsigned kEntries = 8;
    static constexpr std::uint8_t kCdType = 3, kDiskType = 2;
    static constexpr std::uint16_t kWriteProtect = 0x0001;

    PartitionTable() = default;
    // The first 65 bytes; nothing when fewer came.
    static std::optional<PartitionTable> From(std::span<const std::uint8_t> bytes);

    std::span<const std::uint8_t, kSize> Bytes() const { return bytes_; }
    unsigned Count() const { return bytes_[0]; }
    std::uint8_t Type(unsigned i) const { return bytes_[1 + 8 * i]; }
    std::uint8_t Index(unsigned i) const { return bytes_[2 + 8 * i]; }
    std::uint16_t Attributes(unsigned i) const;
    std::uint32_t Size(unsigned i) const;

    void SetCount(unsigned count) { bytes_[0] = static_cast<std::uint8_t>(count); }
    void SetEntry(unsigned i, std::uint8_t type, std::uint16_t attributes, std::uint32_t size);
    void SetAttributes(unsigned i, std::uint16_t attributes);

    bool operator==(const PartitionTable&) const = default;

private:
    std::array<std::uint8_t, kSize> bytes_{};
};

}  // namespace emulator::flash
