// Whether the AES and SHA-256 code may use the processor's AES and SHA instructions.
// Decided once per process from what the processor reports; the portable code serves
// processors without them and can be forced for testing it.
#pragma once

namespace crypto_cpu {

// AES-NI (with SSE4.1) is there and the portable code is not forced.
bool AesUsable();
// The SHA extensions (with SSSE3 and SSE4.1) are there and the portable code is not forced.
bool ShaUsable();
// Every later AES and SHA-256 call of this process takes the portable code.
void ForcePortable();

}  // namespace crypto_cpu
