/*
 * Encodes byte by byte, reserving three output characters per input byte, the longest result
 * possible.
 */
#include "app/UrlEncode.h"

namespace tolvane {
namespace {

bool IsKept(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string UrlEncode(const std::string& bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative and index outside hex.
        const auto c = static_cast<unsigned char>(ch);
        if (IsKept(c)) {
            out += ch;
        } else {
            out += '%';
            // High digit first: for "/", 0x2F, the indexes are 2 and 15, giving "%2F".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace tolvane
