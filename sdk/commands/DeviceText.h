// Texts that discovery takes from devices.
#pragma once

#include <string>
#include <string_view>

// The low byte of each character of a UTF-8 text, as the Windows calls hand out device
// strings one byte per character. Invalid UTF-8 bytes stand for themselves.
std::string LowBytesOfCharacters(std::string_view utf8);

// Whole strings equal, letters compared without regard to case.
bool SameSerial(std::string_view a, std::string_view b);
