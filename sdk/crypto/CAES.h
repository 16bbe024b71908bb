// AES (FIPS 197) with 128-, 192- and 256-bit keys, one block (ECB) or CBC.
// Holds the raw key; each call derives the round keys for its direction and wipes
// them before it returns. Runs on the processor's AES instructions where it has them, else
// on portable code. Lives on its user's stack for one operation.
#pragma once

class CAES {
public:
    static constexpr int kBlockSize = 16;
    static constexpr int kEncrypt = 0;
    static constexpr int kDecrypt = 1;

    CAES() = default;
    ~CAES();
    CAES(const CAES&) = delete;
    CAES& operator=(const CAES&) = delete;

    // 0; 1 when length is not 16, 24 or 32; 2 when key is null.
    unsigned int SetKey(const unsigned char* key, int length);
    // One block; mode 0 encrypts, 1 decrypts. 0; 1 another mode, 4 no key, 2 a null buffer.
    // input and output may be the same buffer.
    unsigned int CryptEcb(int mode, const unsigned char* input, unsigned char* output) const;
    // ECB over the whole 16-byte blocks of length bytes under one key schedule, as many
    // CryptEcb calls would give (a partial tail is neither read nor written). Codes as
    // CryptEcb's. input and output may be the same buffer.
    unsigned int CryptEcbRun(int mode, int length, const unsigned char* input, unsigned char* output) const;
    // CBC over the whole 16-byte blocks of length bytes (a partial tail is neither read nor
    // written); iv ends as the last cipher block, ready for the next call.
    // 0; 1 another mode, 5 no key, 2 a null buffer. input and output may be the same buffer.
    unsigned int CryptCbc(int mode, int length, unsigned char* iv, const unsigned char* input,
                          unsigned char* output) const;

private:
    alignas(16) unsigned char key_[32] = {};  // aligned: the vector loads of the key never split
    int keyLength_ = 0;
};
