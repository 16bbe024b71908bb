// Hexadecimal text and bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace coso {

// Decodes pairs of hex digits (either case; a final odd digit is ignored) into
// buffer. *length holds the buffer size on entry and the decoded length on
// return. False when the buffer is too small (nothing written) or at the first
// character that is no hex digit (the bytes before it stay written).
bool HexDecode(std::string_view hex, unsigned char* buffer, std::size_t* length);

// Two lower-case hex digits per byte.
std::string HexEncode(const unsigned char* data, std::size_t count);

}  // namespace coso
