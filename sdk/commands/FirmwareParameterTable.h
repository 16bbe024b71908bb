// The 512-byte parameter table of the 06 09 firmware-parameter write, built from a
// controller's 528-byte "RD" page (outside input: its byte 35 says how many words).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sdkcmd {

inline constexpr std::size_t kRdPageSize = 528;
inline constexpr std::size_t kParameterTableSize = 512;
// The most words whose source bytes lie inside the page (word n-1 at 110 + 2(n-1)).
inline constexpr unsigned kMaxParameterWords = 209;

// With page byte 13 = 0xAD or 0xDD: n = byte 35 as BE16 at 0-1, then word i (i < n) as BE16
// at 2 + 2i when non-zero, words 0-1 from LE16 at 31 and 33, words 2-4 from 50 + 2i, the
// rest from 110 + 2i. Any other byte 13 gives an all-zero table. 1 (table untouched) when
// n exceeds kMaxParameterWords, else 0.
int BuildFirmwareParameterTable(const std::uint8_t page[kRdPageSize], std::uint8_t table[kParameterTableSize]);

}  // namespace sdkcmd
