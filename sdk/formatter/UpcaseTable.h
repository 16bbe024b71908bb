// The recommended up-case table of the exFAT file system, in its compressed form.
#pragma once

#include <cstdint>
#include <span>

namespace formatter {

inline constexpr std::uint32_t kUpcaseTableChecksum = 0xE619D30D;

// 2918 little-endian UTF-16 units: 5836 bytes.
std::span<const std::uint8_t> UpcaseTable();

}  // namespace formatter
