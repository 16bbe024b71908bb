// SHA-224 and SHA-256 (FIPS 180-2), HMAC over either (RFC 2104) and the digest of a file.
// The hash state lives in a context on the caller's stack; the one-shot calls wipe it.
// Blocks are compressed on the processor's SHA instructions where it has them, else on its
// vector registers where it has AVX2 (sdk/crypto/CpuFeatures.h).
#pragma once

#include <cstdint>

class CSHA2 {
public:
    static constexpr int kBlockSize = 64;
    static constexpr int kDigest224 = 28;
    static constexpr int kDigest256 = 32;

    struct Context {
        std::uint32_t total[2];  // bytes hashed so far, low word first
        std::uint32_t state[8];
        unsigned char buffer[kBlockSize];
        unsigned char ipad[kBlockSize];
        unsigned char opad[kBlockSize];
        int is224;
    };

    // is224 nonzero: SHA-224 (28-byte output); zero: SHA-256 (32 bytes).
    void Hash(const unsigned char* input, int length, unsigned char* output, int is224) const;
    void Hmac(const unsigned char* key, int keyLength, const unsigned char* input, int length,
              unsigned char* output, int is224) const;
    // 0; 1 the file cannot be opened (output untouched); 2 a read failed (the digest is still written).
    int HashFile(const char* path, unsigned char* output, int is224) const;

    void Starts(Context& ctx, int is224) const;
    // Does nothing for a length of 0 or below.
    void Update(Context& ctx, const unsigned char* input, int length) const;
    void Finish(Context& ctx, unsigned char* output) const;
    void Process(Context& ctx, const unsigned char block[kBlockSize]) const;

    void HmacStarts(Context& ctx, const unsigned char* key, int keyLength, int is224) const;
    void HmacUpdate(Context& ctx, const unsigned char* input, int length) const;
    void HmacFinish(Context& ctx, unsigned char* output) const;

    static unsigned int GetU32BE(const unsigned char* bytes, int offset);
    static void PutU32BE(unsigned int value, unsigned char* bytes, int offset);
};
