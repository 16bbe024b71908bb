// Cleans a text the device layer delivered: leading blanks, tabs, line breaks and bytes
// of 0x80 or above go, and so do trailing bytes of 0x80 or above.
#pragma once

#include <string>

namespace disk {

void TrimString(std::string& text);

}  // namespace disk
