// The session handle cipher, the host's random bytes and the command MAC.
#include <cstring>

#include "platform/SecureBytes.h"
#include "platform/SecureRandom.h"
#include "sdk/commands/CDeviceIO_Secure.h"
#include "sdk/commands/CommandBlock.h"
#include "sdk/crypto/CAES.h"
#include "sdk/crypto/CSHA2.h"
#include "sdk/services/CUDVDevice_U32.h"

namespace {

// Secure random bytes drawn for each 32-byte piece of output.
constexpr int kPoolSize = 2048;

// K = SHA-256(secret) and the IV, the first 16 bytes of SHA-256(K).
struct HandleKey {
    sdkcmd::WipedBlock<32> key;
    // Holds the whole digest, though only its first 16 bytes serve as the IV.
    sdkcmd::WipedBlock<32> iv;
    HandleKey(const std::uint8_t* secret, std::uint32_t length)
    {
        const CSHA2 sha{};
        sha.Hash(secret, static_cast<int>(length), key.data(), 0);
        sha.Hash(key.data(), 32, iv.data(), 0);
    }
};

// Both directions derive key and IV from the secret alone, so a handle opens with the same secret
// and nothing else needs storing.
void CryptRecord(int mode, const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* secret,
                 std::uint32_t secretLength)
{
    const HandleKey k(secret, secretLength);
    CAES aes;
    aes.SetKey(k.key.data(), 32);
    std::uint8_t iv[16];
    std::memcpy(iv, k.iv.data(), sizeof iv);
    aes.CryptCbc(mode, CUDVDevice_U32::kRecordSize, iv, in, out);
    // This copy is a plain array, so it has to be wiped by hand.
    platform::SecureWipe(iv, sizeof iv);
}

}  // namespace

// Overwrites bytes 0-28 of the caller's record with random filler; the slot, user and domain in
// bytes 29-31 and all that follows are kept. The IV is the same for each use of a secret, so the
// filler in the first block is what changes the whole chained ciphertext.
bool CUDVDevice_U32::EncryptSessionHandle(std::uint8_t* cipherText, std::uint8_t* record, const std::uint8_t* secret,
                                          std::uint32_t secretLength)
{
    if (cipherText == nullptr || record == nullptr || secret == nullptr) return false;
    // Without fresh filler the same record would give the same handle again.
    if (!GenerateRandomBytes(record, 29)) return false;
    CryptRecord(CAES::kEncrypt, record, cipherText, secret, secretLength);
    return true;
}

// A null argument leaves the record untouched, and no result tells the caller so.
void CUDVDevice_U32::DecryptSessionHandle(std::uint8_t* record, const std::uint8_t* cipherText,
                                          const std::uint8_t* secret, std::uint32_t secretLength)
{
    if (cipherText == nullptr || record == nullptr || secret == nullptr) return;
    CryptRecord(CAES::kDecrypt, cipherText, record, secret, secretLength);
}

// Each 32-byte piece is the SHA-256 of a freshly filled pool: 29 bytes take one round, 416 take
// 13.
bool CUDVDevice_U32::GenerateRandomBytes(std::uint8_t* out, std::uint32_t count)
{
    // A null buffer is accepted only when no bytes are asked for.
    if (out == nullptr) return count == 0;
    platform::SecureBytes pool(kPoolSize);
    std::uint8_t digest[32];
    const CSHA2 sha{};
    for (std::uint32_t at = 0; at < count; at += 32) {
        if (!platform::SecureRandom(pool.data(), pool.size())) {
            // Pieces from earlier rounds are wiped too, so a failed call leaves no partly random
            // output.
            platform::SecureWipe(out, count);
            return false;
        }
        sha.Hash(pool.data(), kPoolSize, digest, 0);
        // The last piece may be short: for a count of 29 only 29 digest bytes are copied.
        std::memcpy(out + at, digest, count - at < 32 ? count - at : 32);
    }
    platform::SecureWipe(digest, sizeof digest);
    return true;
}

// The handshake uses this for its step 4 and 5 proofs and for the block that releases a slot, each
// time without pages.
void CUDVDevice_U32::ComputeCommandMac(std::uint8_t* mac, const std::uint8_t* key, const std::uint8_t* pages,
                                       std::uint32_t pageCount, const std::uint8_t* unit, const std::uint8_t* command,
                                       std::uint8_t user, std::uint8_t domain, const std::uint8_t* leadingUnit)
{
    CDeviceIO_Secure::ComputeMac(mac, key, pages, pageCount, unit, command, user, domain, leadingUnit);
}
