// The host's side of the flash drives' secure services as the tests speak it, built with
// OpenSSL from the byte layouts: the U32 handshake (RSA-OAEP, AES-256-CBC, HMAC-SHA-256),
// protected writes, replies and reads, the FF03 RSA-512 exchange and its AES-128 blocks.
// Keys come from the shared test data (tolvane.conf).
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "platform/Settings.h"
#include "tests/emulator/FlashFixture.h"

namespace emutest {

inline Bytes ReadAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline const platform::Settings& TestSettings()
{
    static const platform::Settings settings = [] {
        std::string error;
        auto s = platform::Settings::Load(TestDataDir() / "tolvane.conf", &error);
        if (!s) throw std::runtime_error(error);
        return *s;
    }();
    return settings;
}

inline Bytes Setting(const char* section, const char* key)
{
    return ReadAll(TestSettings().Get(section, key, ""));
}

inline Bytes Random(std::size_t n)
{
    Bytes b(n);
    RAND_bytes(b.data(), static_cast<int>(n));
    return b;
}

inline Bytes Reversed(Bytes b)
{
    std::reverse(b.begin(), b.end());
    return b;
}

inline Bytes Sha256(const Bytes& data)
{
    Bytes d(32);
    unsigned n = 0;
    EVP_Digest(data.data(), data.size(), d.data(), &n, EVP_sha256(), nullptr);
    return d;
}

inline Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// AES in place without padding: 256-bit keys in CBC mode, 128-bit keys in ECB mode.
inline void Aes(bool encrypt, const Bytes& key, const Bytes& iv, Bytes& data)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    const EVP_CIPHER* cipher = key.size() == 32 ? EVP_aes_256_cbc() : EVP_aes_128_ecb();
    EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, data.data(), &n, data.data(), static_cast<int>(data.size()));
    EVP_CIPHER_CTX_free(ctx);
}

// CRC-32 of the reflected polynomial without inversions, from `crc`.
inline std::uint32_t Crc32(const Bytes& data, std::uint32_t crc)
{
    for (const std::uint8_t b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

// An RSA key's numbers as little-endian strings of `width` bytes.
struct RsaNumbers {
    Bytes n, e, d;
};

inline RsaNumbers LoadPem(const std::filesystem::path& file, std::size_t width)
{
    std::unique_ptr<FILE, decltype(&std::fclose)> in(std::fopen(file.c_str(), "rb"), std::fclose);
    EVP_PKEY* key = in ? PEM_read_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!key) throw std::runtime_error(file.string() + ": no key");
    RsaNumbers r;
    for (const auto& [name, out] : {std::pair{OSSL_PKEY_PARAM_RSA_N, &r.n}, {OSSL_PKEY_PARAM_RSA_E, &r.e},
                                    {OSSL_PKEY_PARAM_RSA_D, &r.d}}) {
        BIGNUM* bn = nullptr;
        EVP_PKEY_get_bn_param(key, name, &bn);
        out->assign(width, 0);
        BN_bn2lebinpad(bn, out->data(), static_cast<int>(width));
        BN_clear_free(bn);
    }
    EVP_PKEY_free(key);
    return r;
}

// base^exponent mod modulus, little-endian, as wide as the modulus.
inline Bytes PowMod(const Bytes& base, const Bytes& exponent, const Bytes& modulus)
{
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* b = BN_lebin2bn(base.data(), static_cast<int>(base.size()), nullptr);
    BIGNUM* x = BN_lebin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr);
    BIGNUM* m = BN_lebin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
    BIGNUM* r = BN_new();
    BN_mod_exp(r, b, x, m, ctx);
    Bytes out(modulus.size());
    BN_bn2lebinpad(r, out.data(), static_cast<int>(out.size()));
    for (BIGNUM* n : {b, x, m, r}) BN_free(n);
    BN_CTX_free(ctx);
    return out;
}

// The PKCS #1 v1.5 SHA-256 signature of a digest under the key, little-endian.
inline Bytes SignDigest(const RsaNumbers& key, const Bytes& digest)
{
    static const Bytes kInfo = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    Bytes block(key.n.size(), 0xFF);
    block[0] = 0;
    block[1] = 1;
    block[block.size() - 52] = 0;
    std::copy(kInfo.begin(), kInfo.end(), block.end() - 51);
    std::copy(digest.begin(), digest.end(), block.end() - 32);
    return PowMod(Reversed(block), key.d, key.n);
}

// A U32 session as the host keeps it (chain in record order).
struct Session {
    std::uint8_t slot = 0, user = 0, domain = 0;
    Bytes aes, mac, chain;
};

inline Bytes F3(std::uint8_t slot, std::uint8_t op, std::uint32_t first = 0, std::uint32_t count = 0)
{
    Bytes c(12, 0);
    c[0] = 0xF3;
    c[1] = slot;
    c[2] = op;
    for (int i = 0; i < 4; ++i) {
        c[4 + i] = static_cast<std::uint8_t>(first >> (24 - 8 * i));
        c[8 + i] = static_cast<std::uint8_t>(count >> (24 - 8 * i));
    }
    return c;
}

// HMAC-SHA-256 over the body, the CDB with byte 1 AND 0x1F, user, domain and 18 zeros.
inline Bytes UnitMac(const Bytes& key, std::uint8_t user, std::uint8_t domain, Bytes body, Bytes cdb)
{
    cdb[1] &= 0x1F;
    body = Concat(body, cdb);
    body.push_back(user);
    body.push_back(domain);
    body.resize(body.size() + 18, 0);
    Bytes mac(32);
    unsigned n = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), body.data(), body.size(), mac.data(), &n);
    return mac;
}

// A password entry of a record: length, three zeros, CRC-32 seeded with length << 24, password.
inline Bytes PasswordRecord(const std::vector<std::string>& passwords)
{
    Bytes record(432, 0);
    for (std::size_t i = 0; i < passwords.size(); ++i) {
        const Bytes p(passwords[i].begin(), passwords[i].end());
        const std::size_t at = 144 * i;
        record[at] = static_cast<std::uint8_t>(p.size());
        const std::uint32_t crc = Crc32(p, static_cast<std::uint32_t>(p.size() << 24));
        for (int b = 0; b < 4; ++b) record[at + 4 + b] = static_cast<std::uint8_t>(crc >> (8 * b));
        std::copy(p.begin(), p.end(), record.begin() + static_cast<std::ptrdiff_t>(at + 8));
    }
    return record;
}

inline Bytes TextBytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

}  // namespace emutest
