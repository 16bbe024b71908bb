// The stored proxy password: AES-256-CBC under the SHA-256 digest of the pass
// phrase's UTF-16LE code units. The plain text is the password's UTF-16LE code
// units and one zero unit, padded with zero bytes to a whole number of blocks.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "client/SecretString.h"
#include "platform/SecureBytes.h"

class ProxyPasswordCipher {
public:
    static constexpr std::size_t kBlock = 16;
    using Iv = std::array<unsigned char, kBlock>;

    // The pass phrase's bytes are taken as ISO 8859-1 characters.
    explicit ProxyPasswordCipher(std::string_view passPhrase);

    // The cipher text as lower-case hex digits (at least one block).
    std::string Encrypt(std::string_view password, const Iv& iv) const;
    // The password, or an empty one when either text is not well-formed hex, the
    // vector is not one block, the cipher text is no whole number of blocks, or
    // the plain text holds a character that does not fit one byte.
    coso::SecretString Decrypt(std::string_view cipherHex, std::string_view ivHex) const;

private:
    platform::SecureBytes key_;
};
