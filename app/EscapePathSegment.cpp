#include "app/EscapePathSegment.h"

#include "app/UrlEncode.h"

namespace tolvane {
namespace {

bool Escaped(unsigned char c)
{
    return c <= 0x20 || c >= 0x7F || c == '/' || c == '?' || c == '#' || c == '%';
}

}  // namespace

std::string EscapePathSegment(const std::string& bytes)
{
    const bool dotsOnly = bytes == "." || bytes == "..";
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        // None of these is a letter or a digit, so UrlEncode writes each as %XX.
        out += dotsOnly || Escaped(static_cast<unsigned char>(ch)) ? UrlEncode(std::string(1, ch)) : std::string(1, ch);
    }
    return out;
}

}  // namespace tolvane
