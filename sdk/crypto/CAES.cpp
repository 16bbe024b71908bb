#include "sdk/crypto/CAES.h"

#include <cstring>

#include "platform/SecureBytes.h"
#include "sdk/crypto/AesNi.h"
#include "sdk/crypto/AesPortable.h"
#include "sdk/crypto/CpuFeatures.h"

namespace {

// The processor's AES instructions where it has them, else the portable code.
void Ecb(bool decrypt, const unsigned char* key, int keyLength, const unsigned char* in, unsigned char* out,
         std::size_t blocks)
{
#if defined(__x86_64__)
    if (crypto_cpu::AesUsable()) return aes_ni::Ecb(decrypt, key, keyLength, in, out, blocks);
#endif
    aes_portable::Ecb(decrypt, key, keyLength, in, out, blocks);
}

void Cbc(bool decrypt, const unsigned char* key, int keyLength, unsigned char* iv, const unsigned char* in,
         unsigned char* out, std::size_t blocks)
{
#if defined(__x86_64__)
    if (crypto_cpu::AesUsable()) return aes_ni::Cbc(decrypt, key, keyLength, iv, in, out, blocks);
#endif
    aes_portable::Cbc(decrypt, key, keyLength, iv, in, out, blocks);
}

}  // namespace

CAES::~CAES()
{
    platform::SecureWipe(key_, sizeof key_);
}

unsigned int CAES::SetKey(const unsigned char* key, int length)
{
    if (length != 16 && length != 24 && length != 32) return 1;
    if (key == nullptr) return 2;
    // Copies of a constant size are 16- and 8-byte moves, from which the next call's vector
    // loads of the key are forwarded at once; the library's copy of a variable size is one
    // wider store that holds them up for longer than a block takes.
    switch (length) {
        case 16: std::memcpy(key_, key, 16); break;
        case 24: std::memcpy(key_, key, 24); break;
        default: std::memcpy(key_, key, 32); break;
    }
    keyLength_ = length;
    return 0;
}

unsigned int CAES::CryptEcb(int mode, const unsigned char* input, unsigned char* output) const
{
    if (mode != kEncrypt && mode != kDecrypt) return 1;
    if (keyLength_ == 0) return 4;
    if (input == nullptr || output == nullptr) return 2;
    Ecb(mode == kDecrypt, key_, keyLength_, input, output, 1);
    return 0;
}

unsigned int CAES::CryptEcbRun(int mode, int length, const unsigned char* input, unsigned char* output) const
{
    if (mode != kEncrypt && mode != kDecrypt) return 1;
    if (keyLength_ == 0) return 4;
    if (input == nullptr || output == nullptr) return 2;
    const std::size_t blocks = length > 0 ? static_cast<std::size_t>(length) / kBlockSize : 0;
    Ecb(mode == kDecrypt, key_, keyLength_, input, output, blocks);
    return 0;
}

unsigned int CAES::CryptCbc(int mode, int length, unsigned char* iv, const unsigned char* input,
                            unsigned char* output) const
{
    if (mode != kEncrypt && mode != kDecrypt) return 1;
    if (keyLength_ == 0) return 5;
    if (iv == nullptr || input == nullptr || output == nullptr) return 2;
    const std::size_t blocks = length > 0 ? static_cast<std::size_t>(length) / kBlockSize : 0;
    Cbc(mode == kDecrypt, key_, keyLength_, iv, input, output, blocks);
    return 0;
}
