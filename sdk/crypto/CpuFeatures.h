// Which of the processor's instructions the AES and SHA-256 code may use. Decided once per
// process from what the processor reports, less what the environment variable
// TOLVANE_CRYPTO_CPU switches off (sdk/crypto/CpuSwitch.h); a test may narrow it further
// to check each path.
#pragma once

namespace crypto_cpu {

enum Feature : unsigned {
    kAes = 1u << 0,   // AES-NI with SSE4.1
    kSha = 1u << 1,   // the SHA extensions with SSSE3 and SSE4.1
    kAvx2 = 1u << 2,  // AVX2 with BMI1 and BMI2, the ymm registers saved by the system
    kAll = kAes | kSha | kAvx2,
};

// The features present, less those the environment switches off.
unsigned Available();
// Every later AES and SHA-256 call of this process uses only the features of mask that
// are available; kAll undoes it, 0 forces the portable code.
void Allow(unsigned mask);

// AES-NI is available and allowed.
bool AesUsable();
// The SHA extensions are available and allowed.
bool ShaUsable();
// AVX2 with BMI1 and BMI2 is available and allowed: the vector SHA-256 code.
bool Avx2Usable();

}  // namespace crypto_cpu
