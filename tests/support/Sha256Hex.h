// The lowercase hex SHA-256 of bytes, as the emulator's dumps and drive states give digests.
#pragma once

#include <openssl/sha.h>

#include <span>
#include <string>
#include <string_view>

namespace testsupport {

inline std::string Sha256Hex(std::span<const unsigned char> bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), digest);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char b : digest) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0F];
    }
    return hex;
}

inline std::string Sha256Hex(std::string_view text)
{
    return Sha256Hex(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

}  // namespace testsupport
