#include "sdk/crypto/CpuFeatures.h"

#include <atomic>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace crypto_cpu {
namespace {

struct Features {
    bool aes = false;
    bool sha = false;
};

Features Detect()
{
    Features f;
#if defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
    const bool ssse3 = (c & bit_SSSE3) != 0;
    const bool sse41 = (c & bit_SSE4_1) != 0;
    f.aes = sse41 && (c & bit_AES) != 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) f.sha = ssse3 && sse41 && (b & bit_SHA) != 0;
#endif
    return f;
}

const Features& Detected()
{
    static const Features features = Detect();
    return features;
}

constinit std::atomic<bool> g_portable{false};

}  // namespace

bool AesUsable()
{
    return !g_portable.load(std::memory_order_relaxed) && Detected().aes;
}

bool ShaUsable()
{
    return !g_portable.load(std::memory_order_relaxed) && Detected().sha;
}

void ForcePortable()
{
    g_portable.store(true, std::memory_order_relaxed);
}

}  // namespace crypto_cpu
