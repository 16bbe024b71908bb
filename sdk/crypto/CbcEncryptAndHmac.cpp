#include "sdk/crypto/CbcEncryptAndHmac.h"

#include <cstdint>

#include "sdk/crypto/AesNi.h"
#include "sdk/crypto/CAES.h"
#include "sdk/crypto/CpuFeatures.h"

unsigned int CbcEncryptAndHmac(const unsigned char* key, int keyLength, unsigned char* iv, const unsigned char* in,
                               unsigned char* out, std::size_t length, CSHA2::Context& mac)
{
    CAES aes;
    if (aes.SetKey(key, keyLength) != 0) return 1;
    std::size_t done = 0;
#if defined(__x86_64__)
    // Whole 64-byte pieces onto a context that holds no part of a block go through the
    // interleaved pass; its count of bytes hashed moves on by them.
    if (crypto_cpu::AesUsable() && crypto_cpu::ShaUsable() && (mac.total[0] % CSHA2::kBlockSize) == 0) {
        const std::size_t pieces = length / CSHA2::kBlockSize;
        aes_ni::CbcEncryptHashing(key, keyLength, iv, in, out, pieces, mac.state);
        done = pieces * CSHA2::kBlockSize;
        const auto low = static_cast<std::uint32_t>(done);
        mac.total[0] += low;
        if (mac.total[0] < low) ++mac.total[1];
    }
#endif
    // The rest is hashed before it is encrypted: in may be out.
    const CSHA2 sha;
    sha.HmacUpdate(mac, in + done, static_cast<int>(length - done));
    aes.CryptCbc(CAES::kEncrypt, static_cast<int>(length - done), iv, in + done, out + done);
    return 0;
}
