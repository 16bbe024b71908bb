// The command header a host writes as one output report to open a command over HID:
// data length (LE32 at 3), number of data reports (LE32 at 7), the tag at 11 ("TORM" for
// the FF group, CDB bytes 1-2 at 1 and 3-11 at 17; "PMAP" for the F3 group, the whole
// CDB at 17), the direction at 15 (1 in, 0 out or none).
#pragma once

#include <optional>
#include <span>
#include <string>

#include "emulator/flash/Command.h"

namespace emulator::flash {

enum class HidTag { kTorm, kPmap };

struct HidHeader {
    HidTag tag = HidTag::kTorm;
    Cdb cdb{};
    std::uint32_t length = 0;
    std::uint32_t reports = 0;
    std::uint8_t direction = 0;  // as sent: 1 in, 0 out (or none when length is 0)
};

// Nothing when the report is no header: too short for its tag, or another tag.
std::optional<HidHeader> ParseHidHeader(std::span<const std::uint8_t> report);

const char* TagName(HidTag tag);

}  // namespace emulator::flash
