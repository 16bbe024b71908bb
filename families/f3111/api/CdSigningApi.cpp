// The signing side of the CD-ROM update, which needs no drive: a new update key, the old
// key's signature of a new one, and an image file's signature file.
#include <cstdint>
#include <cstring>
#include <string>

#include "families/f3111/api/Dov32Api.h"
#include "families/f3111/api/Dov32Codes.h"
#include "families/f3111/api/SdkState.h"
#include "platform/SecureBytes.h"
#include "sdk/crypto/CRSAKey.h"
#include "sdk/crypto/CSHA2.h"
#include "sdk/services/CUDVDevice.h"
#include "sdk/services/LittleEndianNumber.h"

namespace f3111 {
namespace {

constexpr unsigned int kKeyBits = 2048;
// Bytes in a 2048-bit number: 2048 / 8 = 256. The modulus, both exponents and a signature each
// take a field of this size.
constexpr std::size_t kNumber = 256;
constexpr unsigned int kMaxFileName = 1024;
constexpr int kWholeImageChip = 0x2215;  // one signature over the whole image

// base^exponent^inverse mod n gives base back, base = 0xFF * 2^256.
bool SelfTest(const CRSAKey& key)
{
    // The base has 264 bits, well below a 2048-bit modulus, so the round trip can give back the
    // very same number and not a remainder of it.
    const CryptoPP::Integer base = CryptoPP::Integer(0xFF) << 256;
    const CryptoPP::Integer& n = key.Modulus();
    const CryptoPP::Integer there = a_exp_b_mod_c(base, key.PublicExponent(), n);
    return a_exp_b_mod_c(there, key.PrivateExponent(), n) == base;
}

}  // namespace

// Signs a new public key with the old private key, so that a holder of the old public key can
// check the new one. The signed message is the new modulus followed by the new public exponent, 2
// × 256 = 512 bytes, hashed with SHA-256. The exponent must fill its whole field, as all 256 bytes
// are read and hashed.
unsigned int DOV_DD_Sign_CD_RSA_PublicKey(unsigned int dwLengthRSAKeyBit, const unsigned char* p_byNewRSA_Modulus,
                                          const unsigned char* p_byNewRSA_PublicKey,
                                          const unsigned char* p_byOldRSA_Modulus,
                                          const unsigned char* p_byOldRSA_PrivateKey,
                                          unsigned char* p_byOutput_Signature_for_NewRSA_Modulus_PublicKey)
{
    if (!Sdk().initialised) return kDovNotStarted;
    if (dwLengthRSAKeyBit != kKeyBits || p_byNewRSA_Modulus == nullptr || p_byNewRSA_PublicKey == nullptr ||
        p_byOldRSA_Modulus == nullptr || p_byOldRSA_PrivateKey == nullptr ||
        p_byOutput_Signature_for_NewRSA_Modulus_PublicKey == nullptr) {
        return kDovBadArgument;
    }
    std::uint8_t message[2 * kNumber];
    std::memcpy(message, p_byNewRSA_Modulus, kNumber);
    std::memcpy(message + kNumber, p_byNewRSA_PublicKey, kNumber);
    std::uint8_t digest[32];
    CSHA2().Hash(message, sizeof message, digest, 0);
    std::uint8_t signature[kNumber];
    const bool signed_ = CUDVDevice_U32::RsaSignSha256(signature, digest, p_byOldRSA_Modulus, p_byOldRSA_PrivateKey,
                                                       true);
    // The signature is made in a local buffer and copied only on success, so a failure leaves the
    // caller's buffer as it was.
    if (signed_) std::memcpy(p_byOutput_Signature_for_NewRSA_Modulus_PublicKey, signature, kNumber);
    platform::SecureWipe(signature, sizeof signature);
    return signed_ ? kDovOk : kDovKeySigningFailed;
}

// Makes a 2048-bit key pair and writes it as three little-endian numbers of 256 bytes each. The
// key is tested before a byte of it is handed out.
unsigned int DOV_DD_Make_CDKey(unsigned int dwLengthRSAKeyBit, unsigned char* p_byRSA_Modulus,
                               unsigned char* p_byRSA_PublicKey, unsigned char* p_byRSA_PrivateKey)
{
    if (!Sdk().initialised) return kDovNotStarted;
    if (dwLengthRSAKeyBit != kKeyBits || p_byRSA_Modulus == nullptr || p_byRSA_PublicKey == nullptr ||
        p_byRSA_PrivateKey == nullptr) {
        return kDovBadArgument;
    }
    // Cleared once the arguments are accepted, so a failed generation or test leaves zeros and not
    // the buffers' earlier contents.
    for (unsigned char* out : {p_byRSA_Modulus, p_byRSA_PublicKey, p_byRSA_PrivateKey}) std::memset(out, 0, kNumber);
    CRSAKey key;
    if (!key.Generate(kKeyBits, CRSAKey::kExponent65537 | CRSAKey::kLightPrimalityTest)) {
        return kDovKeyGenerationFailed;
    }
    // A key that fails a check is reported, not handed out as zeros.
    const bool sane = key.Modulus().ByteCount() == kNumber && key.PublicExponent().ByteCount() >= 2 &&
                      key.PublicExponent().ByteCount() <= 32 && key.PrivateExponent().ByteCount() >= 255;
    // The self-test runs only on a key whose sizes are right. The public exponent 65537 takes 3
    // bytes, within the 2 to 32 allowed.
    if (!sane || !SelfTest(key)) return kDovKeySelfTestFailed;
    // In little-endian order 65537 begins with the bytes 01 00 01. A number that cannot be written
    // is reported like a failed test.
    if (!services::ToLittleEndian(key.Modulus(), p_byRSA_Modulus, kNumber) ||
        !services::ToLittleEndian(key.PublicExponent(), p_byRSA_PublicKey, kNumber) ||
        !services::ToLittleEndian(key.PrivateExponent(), p_byRSA_PrivateKey, kNumber)) {
        return kDovKeySelfTestFailed;
    }
    return kDovOk;
}

// Signs an image file and writes the signature to a second file. The file names come with lengths
// and need no terminating NUL.
unsigned int DOV_DD_SignCdImage(const char* imageFile, unsigned int imageFileLength, const char* signatureFile,
                                unsigned int signatureFileLength, unsigned int dwLengthRSAKeyBit,
                                const unsigned char* modulus, const unsigned char* privateExponent)
{
    if (!Sdk().initialised) return kDovNotStarted;
    // Each name must leave room for its terminating NUL in a buffer of 1024 bytes.
    if (dwLengthRSAKeyBit != kKeyBits || imageFile == nullptr || signatureFile == nullptr || modulus == nullptr ||
        privateExponent == nullptr || imageFileLength >= kMaxFileName || signatureFileLength >= kMaxFileName) {
        return kDovBadArgument;
    }
    // The name ends at its first NUL or at the given length, whichever comes first: "a.iso" with
    // length 20 gives 5 characters. The copy adds the terminator that the call below needs.
    const std::string image(imageFile, strnlen(imageFile, imageFileLength));
    const std::string signature(signatureFile, strnlen(signatureFile, signatureFileLength));
    return CUDVDevice_U32::SignCdImage(image.c_str(), signature.c_str(), modulus, privateExponent, kWholeImageChip)
               ? kDovOk
               : kDovSignFailed;
}

}  // namespace f3111
