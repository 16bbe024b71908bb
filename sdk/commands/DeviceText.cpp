/*
 * Reduces UTF-8 device strings to one byte per character and compares serials without regard to
 * case.
 */
#include "sdk/commands/DeviceText.h"

#include <strings.h>

std::string LowBytesOfCharacters(std::string_view utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
        // A sequence cut off by the end of the text is taken byte by byte, so the continuation
        // bytes are never read past the end.
        if (length == 1 || i + length > utf8.size()) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // The last continuation byte holds the low six bits, the one before it the next two.
        const auto last = static_cast<unsigned char>(utf8[i + length - 1]);
        const auto before = length == 2 ? lead : static_cast<unsigned char>(utf8[i + length - 2]);
        // For example C3 A9 (U+00E9) gives 0x29 | 0xC0 = 0xE9.
        out += static_cast<char>((last & 0x3F) | ((before & 0x03) << 6));
        i += length;
    }
    return out;
}

bool SameSerial(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}
