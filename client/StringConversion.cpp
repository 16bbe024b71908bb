/*
 * Converts between byte strings and wide strings one character at a time.
 */
#include "client/StringConversion.h"

namespace coso {

std::wstring StringToWString(const std::string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    // Going through unsigned char maps byte 0xE9 to U+00E9; where char is signed, a direct cast
    // would extend its sign.
    for (const char c : text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

std::string WStringToString(const std::wstring& text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (const wchar_t c : text) {
        if (c < 0 || c > 0xFF) throw SWSConversionFailedException();
        bytes.push_back(static_cast<char>(c));
    }
    return bytes;
}

}  // namespace coso
