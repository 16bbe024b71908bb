/*
 * Decrypts the key blob into a local record, tests the check value and then the digest, and copies
 * the key out only when both hold.
 */
#include "families/f5304/api/DecryptKeyBlob.h"

#include <crypto++/sha.h>

#include <cstring>

#include "sdk/commands/CommandBlock.h"
#include "sdk/crypto/CAES.h"

namespace f5304 {

int DecryptKeyBlob(const std::uint8_t* blob, std::uint8_t* out, const std::uint8_t* key, const std::uint8_t* check)
{
    if (blob == nullptr || out == nullptr || key == nullptr || check == nullptr) return 1;
    sdkcmd::WipedBlock<128> record;
    sdkcmd::WipedBlock<16> iv;
    iv.Copy(0, key, 16);
    CAES aes;
    if (aes.SetKey(key, 32) != 0 || aes.CryptCbc(CAES::kDecrypt, 128, iv.data(), blob, record.data()) != 0) return 1;
    if (std::memcmp(record.data(), check, 12) != 0) return 3;
    std::uint8_t digest[CryptoPP::SHA1::DIGESTSIZE];
    CryptoPP::SHA1().CalculateDigest(digest, record.data() + 32, 64);
    // The 20 digest bytes start at 12 and end just before the key, since 12 + 20 = 32.
    if (std::memcmp(digest, record.data() + 12, sizeof digest) != 0) return 4;
    std::memcpy(out, record.data() + 32, 64);
    return 0;
}

}  // namespace f5304
