/*
 * Converts between bytes and pairs of hex digits, high digit first, with the caller providing the
 * buffer for decoding.
 */
#include "client/HexCoding.h"

namespace coso {
namespace {

int DigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    // Setting bit 0x20 folds 'A' to 'F' (0x41 to 0x46) onto 'a' to 'f'.
    const char lower = static_cast<char>(c | 0x20);
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

}  // namespace

bool HexDecode(std::string_view hex, unsigned char* buffer, std::size_t* length)
{
    const std::size_t n = hex.size() / 2;
    if (*length < n) return false;
    *length = n;
    for (std::size_t i = 0; i < n; ++i) {
        const int high = DigitValue(hex[2 * i]);
        const int low = DigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // For "3f", high is 3 and low is 15, so the byte is 3 * 16 + 15 = 63.
        buffer[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

std::string HexEncode(const unsigned char* data, std::size_t count)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        hex.push_back(kDigits[data[i] >> 4]);
        hex.push_back(kDigits[data[i] & 0x0F]);
    }
    return hex;
}

}  // namespace coso
