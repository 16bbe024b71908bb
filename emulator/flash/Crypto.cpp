#include "emulator/flash/Crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>

#include <memory>
#include <stdexcept>

#include "emulator/RandomSource.h"

namespace emulator::flash {

bool AesCbc(bool encrypt, const AesKey& key, const Block16& iv, std::span<std::uint8_t> data)
{
    if (data.size() % 16 != 0) return false;
    if (data.empty()) return true;
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int n = 0, tail = 0;
    return ctx && EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) == 1 &&
           EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
           EVP_CipherUpdate(ctx.get(), data.data(), &n, data.data(), static_cast<int>(data.size())) == 1 &&
           EVP_CipherFinal_ex(ctx.get(), data.data() + n, &tail) == 1 && n + tail == static_cast<int>(data.size());
}

Mac HmacSha256(const MacKey& key, std::span<const std::uint8_t> message)
{
    Mac mac{};
    unsigned length = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), mac.data(),
             &length) == nullptr ||
        length != mac.size()) {
        throw std::runtime_error("HMAC-SHA-256 failed");
    }
    return mac;
}

std::uint32_t Crc32(std::span<const std::uint8_t> data, std::uint32_t initial)
{
    // zlib inverts before and after; inverting around it leaves the plain register.
    uLong crc = ~initial & 0xFFFFFFFFu;
    for (std::size_t done = 0; done < data.size();) {
        const auto chunk = static_cast<uInt>(std::min<std::size_t>(data.size() - done, 1u << 30));
        crc = crc32(crc, data.data() + done, chunk);
        done += chunk;
    }
    return static_cast<std::uint32_t>(~crc);
}

void RandomBytes(std::span<std::uint8_t> out)
{
    emulator::RandomBytes(out);
}

}  // namespace emulator::flash
