/*
 * Turns a proxy password into hex cipher text and back, with a key derived once from the pass
 * phrase. Encrypt and Decrypt depend on the same layout of two-byte units ended by a zero unit,
 * and the caller must keep the vector beside the cipher text, as decryption needs both.
 */
#include "client/ProxyPasswordCipher.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <cryptopp/sha.h>

#include "client/HexCoding.h"
#include "client/RoundUp.h"

namespace {

// Each byte as one UTF-16LE code unit.
platform::SecureBytes Utf16Le(std::string_view text)
{
    platform::SecureBytes units;
    units.reserve(2 * text.size() + 2);
    for (const char c : text) {
        units.push_back(static_cast<unsigned char>(c));
        units.push_back(0);
    }
    return units;
}

bool DecodeExactly(std::string_view hex, unsigned char* out, std::size_t size)
{
    // HexDecode accepts shorter text and ignores an odd last digit, so the digit count is checked
    // first; otherwise part of out could stay unfilled.
    std::size_t length = size;
    return hex.size() == 2 * size && coso::HexDecode(hex, out, &length);
}

}  // namespace

ProxyPasswordCipher::ProxyPasswordCipher(std::string_view passPhrase) : key_(CryptoPP::SHA256::DIGESTSIZE)
{
    const platform::SecureBytes units = Utf16Le(passPhrase);
    CryptoPP::SHA256().CalculateDigest(key_.data(), units.data(), units.size());
}

std::string ProxyPasswordCipher::Encrypt(std::string_view password, const Iv& iv) const
{
    platform::SecureBytes text = Utf16Le(password);
    // Eight characters make 16 bytes, 18 with the terminator, padded to 32; an empty password
    // makes 2, padded to 16.
    text.resize(coso::RoundUp(static_cast<unsigned int>(text.size() + 2), kBlock), 0);  // terminator and padding
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption aes(key_.data(), key_.size(), iv.data());
    aes.ProcessData(text.data(), text.data(), text.size());
    return coso::HexEncode(text.data(), text.size());
}

coso::SecretString ProxyPasswordCipher::Decrypt(std::string_view cipherHex, std::string_view ivHex) const
{
    Iv iv{};
    // The division drops an odd digit: 33 digits give 16 here, and DecodeExactly then refuses them
    // because it wants 32.
    const std::size_t size = cipherHex.size() / 2;
    if (!DecodeExactly(ivHex, iv.data(), iv.size()) || size == 0 || size % kBlock != 0) return {};
    platform::SecureBytes text(size);
    if (!DecodeExactly(cipherHex, text.data(), size)) return {};
    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption aes(key_.data(), key_.size(), iv.data());
    aes.ProcessData(text.data(), text.data(), text.size());

    coso::SecretString password;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        if (text[i] == 0 && text[i + 1] == 0) break;
        if (text[i + 1] != 0) return {};  // beyond U+00FF: cannot be sent as one byte
        password.Append(static_cast<char>(text[i]));
    }
    return password;
}
