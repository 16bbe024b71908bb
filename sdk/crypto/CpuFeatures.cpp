/*
 * Combines three sets of feature bits: what the processor reports, what the environment removes
 * and what Allow permits. The first two are settled on the first query and kept, while the Allow
 * mask is read again at each query, so a change takes effect on later calls.
 */
#include "sdk/crypto/CpuFeatures.h"

#include <atomic>
#include <cstdlib>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "sdk/crypto/CpuSwitch.h"

namespace crypto_cpu {
namespace {

unsigned Detect()
{
    unsigned f = 0;
#if defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
    const bool ssse3 = (c & bit_SSSE3) != 0;
    const bool sse41 = (c & bit_SSE4_1) != 0;
    bool ymmSaved = false;
    // The OSXSAVE bit must be tested first, as xgetbv faults where the system has not enabled it.
    if ((c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0) {
        unsigned low = 0, high = 0;
        asm("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        ymmSaved = (low & 0x6) == 0x6;  // the system saves the xmm and ymm state
    }
    // Tested before the leaf 7 query, which overwrites c; ssse3 and sse41 were saved for the same
    // reason.
    if (sse41 && (c & bit_AES) != 0) f |= kAes;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) {
        if (ssse3 && sse41 && (b & bit_SHA) != 0) f |= kSha;
        if (ymmSaved && (b & bit_AVX2) != 0 && (b & bit_BMI) != 0 && (b & bit_BMI2) != 0) f |= kAvx2;
    }
#endif
    return f;
}

unsigned FromProcessorAndEnvironment()
{
    const char* words = std::getenv(kSwitchVariable);
    return Detect() & ~SwitchedOff(words == nullptr ? "" : words);
}

// Relaxed order is enough, since the mask guards no other data.
constinit std::atomic<unsigned> g_allowed{kAll};

bool Usable(Feature feature)
{
    return (Available() & g_allowed.load(std::memory_order_relaxed) & feature) != 0;
}

}  // namespace

unsigned Available()
{
    static const unsigned available = FromProcessorAndEnvironment();
    return available;
}

// The mask is combined with Available() at each query, so it cannot turn on a missing feature.
void Allow(unsigned mask)
{
    g_allowed.store(mask, std::memory_order_relaxed);
}

bool AesUsable()
{
    return Usable(kAes);
}

bool ShaUsable()
{
    return Usable(kSha);
}

bool Avx2Usable()
{
    return Usable(kAvx2);
}

}  // namespace crypto_cpu
