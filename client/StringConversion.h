// Byte strings and wide strings, one byte per code point (ISO 8859-1): the
// mapping is explicit and never depends on the C library's locale.
#pragma once

#include <stdexcept>
#include <string>

namespace coso {

class SWSConversionFailedException : public std::runtime_error {
public:
    SWSConversionFailedException()
        : std::runtime_error("String wstring conversion failed: encountered a character that could not be converted")
    {
    }
};

// Every byte becomes the character of the same value.
std::wstring StringToWString(const std::string& text);
// Every character up to U+00FF becomes the byte of the same value; any other
// character throws SWSConversionFailedException.
std::string WStringToString(const std::wstring& text);

}  // namespace coso
