/*
 * Checks how a comma-separated list of words becomes a mask of processor features to turn off:
 * known words add their bits and empty items add nothing.
 */
#include "sdk/crypto/CpuSwitch.h"

#include <gtest/gtest.h>

#include "sdk/crypto/CpuFeatures.h"

namespace {

using crypto_cpu::kAes;
using crypto_cpu::kAll;
using crypto_cpu::kAvx2;
using crypto_cpu::kSha;

TEST(CpuSwitch, EachWordSwitchesItsFeatureOffAndAnUnknownOneAll)
{
    struct Case {
        const char* words;
        unsigned off;
    };
    // One unknown word outweighs the known ones, so "no-sha,sha" gives kAll.
    const Case cases[] = {
        {"", 0},
        {"no-sha", kSha},
        {"no-aes", kAes},
        {"no-avx2", kAvx2},
        {"no-sha,no-avx2", kSha | kAvx2},
        {"no-avx2,,no-aes,", kAvx2 | kAes},
        {"no-sah", kAll},
        {"no-sha,sha", kAll},
        {"no-sha no-aes", kAll},
        {"NO-SHA", kAll},
    };
    for (const Case& c : cases) EXPECT_EQ(crypto_cpu::SwitchedOff(c.words), c.off) << '"' << c.words << '"';
}

}  // namespace
