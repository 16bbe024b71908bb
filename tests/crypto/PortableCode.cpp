// Linked into a second build of the AES tests: forces the portable code before any test
// runs, so the same vectors and OpenSSL comparisons check the fallback that processors
// without the AES instructions take (the SHA-256 tables run on each path themselves).
#include <gtest/gtest.h>

#include "sdk/crypto/CpuFeatures.h"

namespace {

const bool g_forced = (crypto_cpu::Allow(0), true);

TEST(PortableCode, IsTheCodeUnderTest)
{
    ASSERT_TRUE(g_forced);
    EXPECT_FALSE(crypto_cpu::AesUsable());
    EXPECT_FALSE(crypto_cpu::ShaUsable());
    EXPECT_FALSE(crypto_cpu::Avx2Usable());
}

}  // namespace
