// RSA, SHA-256 and AES-128 of the drives' secure services, over OpenSSL's libcrypto. RSA
// numbers travel as little-endian byte strings (least significant byte first), as the
// commands carry them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <openssl/evp.h>

#include "emulator/flash/Command.h"

namespace emulator::flash {

using Digest = std::array<std::uint8_t, 32>;
using ByteView = std::span<const std::uint8_t>;

// A key as the drive keeps it: modulus, public and private exponent, each as wide as the
// modulus (d empty when only the public half is known).
struct RsaKey {
    Bytes n, e, d;

    bool operator==(const RsaKey&) const = default;
};

// A PEM key pair (PKCS #8 or traditional); nothing with *error.
std::optional<RsaKey> LoadRsaKey(const std::filesystem::path& file, std::string* error);

// base^exponent mod modulus, as wide as the modulus; nothing for a zero modulus.
std::optional<Bytes> ModPow(ByteView base, ByteView exponent, ByteView modulus);
// How many bytes a little-endian number needs (0 for zero).
std::size_t SignificantBytes(ByteView number);
// A random number below the modulus, as wide as it; nothing for a zero modulus.
std::optional<Bytes> RandomBelow(ByteView modulus);
// Whether a < b as little-endian numbers.
bool LessThan(ByteView a, ByteView b);

// RSAES-OAEP of RFC 8017 with SHA-256 and MGF1-SHA-256, to the public key (n, e), with the
// label; the cipher text as wide as n. Nothing when the key cannot take the message.
std::optional<Bytes> OaepEncrypt(ByteView n, ByteView e, ByteView message, ByteView label);
// Whether the signature is RSASSA-PKCS1-v1_5 with SHA-256 of the digest under (n, e).
bool VerifySha256Signature(ByteView n, ByteView e, ByteView signature, const Digest& digest);

Digest Sha256(ByteView data);

using Key16 = std::array<std::uint8_t, 16>;
// AES-128 in place over whole 16-byte pieces, in ECB mode or (with an IV) CBC mode; false
// for another length.
bool Aes128Ecb(bool encrypt, const Key16& key, std::span<std::uint8_t> data);
bool Aes128Cbc(bool encrypt, const Key16& key, const Key16& iv, std::span<std::uint8_t> data);

// SHA-256 fed piece by piece (a CD image chunk by chunk).
class Sha256Stream {
public:
    Sha256Stream();

    void Update(ByteView data);
    Digest Final();

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};

}  // namespace emulator::flash
