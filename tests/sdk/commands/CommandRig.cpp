/*
 * Converts between hex text and bytes, so that tests can type command blocks and failures can
 * print them.
 */
#include "tests/sdk/commands/CommandRig.h"

#include <cctype>

namespace cmdtest {

Bytes Hex(const std::string& hex)
{
    Bytes out;
    std::string digits;
    for (const char c : hex) {
        // Separators are optional: "28 00" and "2800" give the same two bytes. An unpaired last
        // digit is dropped.
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) continue;
        digits += c;
        if (digits.size() == 2) {
            out.push_back(static_cast<std::uint8_t>(std::stoi(digits, nullptr, 16)));
            digits.clear();
        }
    }
    return out;
}

Bytes Cdb(const std::string& hex)
{
    Bytes out = Hex(hex);
    // Also cuts text longer than 12 bytes.
    out.resize(12, 0);
    return out;
}

std::string ToHex(const Bytes& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

}  // namespace cmdtest
