// The firmware's sector areas in 512-byte sectors: a LUN by its index, 0xFF the hidden
// store, or a store a family added (FlashFirmware::AddArea). A LUN with larger blocks is read and written in place within its blocks; writes
// to a write-protected LUN are refused.
#pragma once

#include <cstdint>
#include <span>

#include "emulator/Drive.h"
#include "emulator/flash/Command.h"

namespace emulator::flash {

class FlashFirmware;

inline constexpr std::uint8_t kHiddenArea = 0xFF;

Outcome ReadArea(FlashFirmware& firmware, Drive& drive, std::uint8_t area, std::uint64_t sector,
                 std::span<std::uint8_t> out);
Outcome WriteArea(FlashFirmware& firmware, Drive& drive, std::uint8_t area, std::uint64_t sector,
                  std::span<const std::uint8_t> in);
Outcome ClearArea(FlashFirmware& firmware, Drive& drive, std::uint8_t area, std::uint64_t sector, std::uint64_t count);

}  // namespace emulator::flash
