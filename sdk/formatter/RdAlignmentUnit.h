// The alignment unit a drive reports on its "RD" information page.
#pragma once

#include <cstddef>
#include <cstdint>

namespace formatter {

// Sectors; 0 when the page gives none. Type 0xA5: the LE16 at 4, with bytes 0xC1 and 0xC2 as
// bits 16-31 when byte 0xC0 is 0xAA; type 0xB5: the LE32 at 0x11B. size: the bytes of the
// page that were read (512 over HID, 528 otherwise); fields past it give no unit.
std::uint32_t RdAlignmentUnit(const std::uint8_t* page, std::size_t size);

}  // namespace formatter
