// Code page 437 (the PC's OEM code page) to Unicode, with the glyphs that the PC shows for
// the control codes 0x01-0x1F and 0x7F, as exFAT volume labels take it.
#pragma once

#include <cstdint>

namespace formatter {

// The UTF-16 code unit of a byte; 0 stays 0.
char16_t Cp437ToUnicode(std::uint8_t byte);

}  // namespace formatter
