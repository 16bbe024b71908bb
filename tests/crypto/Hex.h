// Hex text to bytes and back, for the typed-in test vectors.
#pragma once

#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

inline Bytes FromHex(const std::string& hex)
{
    Bytes out;
    // Stops before an unpaired last digit, so "abc" gives the single byte 0xAB.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        // Throws when a pair does not start with a number.
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

inline std::string ToHex(const unsigned char* data, std::size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        // The high half comes first: 0xA7 gives index 10, 'a', then index 7, '7'.
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

inline std::string ToHex(const Bytes& data)
{
    return ToHex(data.data(), data.size());
}

inline Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}
