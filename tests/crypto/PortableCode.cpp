// Linked into a second build of the AES and SHA-2 tests: forces the portable code before
// any test runs, so the same vectors and OpenSSL comparisons check the fallback that
// processors without AES or SHA instructions take.
#include <gtest/gtest.h>

#include "sdk/crypto/CpuFeatures.h"

namespace {

const bool g_forced = (crypto_cpu::ForcePortable(), true);

TEST(PortableCode, IsTheCodeUnderTest)
{
    ASSERT_TRUE(g_forced);
    EXPECT_FALSE(crypto_cpu::AesUsable());
    EXPECT_FALSE(crypto_cpu::ShaUsable());
}

}  // namespace
