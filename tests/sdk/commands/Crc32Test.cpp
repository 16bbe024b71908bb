// CRC-32 without inversions, against the check values and zlib.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "sdk/commands/CCRC32.h"

namespace {

// Runs the bytes through Compute with the caller's start value and returns the raw register, so
// each test adds any inversion itself.
std::uint32_t Crc(const std::string& text, std::uint32_t initial)
{
    return CCRC32().Compute(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint32_t>(text.size()),
                            initial);
}

TEST(Crc32Test, TheTableAndTheCheckValues)
{
    const CCRC32 crc;
    EXPECT_EQ(crc.Table()[0], 0u);
    EXPECT_EQ(crc.Table()[1], 0x77073096u);
    EXPECT_EQ(crc.Table()[255], 0x2D02EF8Du);
    EXPECT_EQ(Crc("abc", 0), 0xCA6598D0u);
    // Three bytes shift the top byte of the start value down to the lowest, so 3 << 24 ends as an
    // XOR with 3: D0 becomes D3.
    EXPECT_EQ(Crc("abc", 3u << 24), 0xCA6598D3u);
    EXPECT_EQ(Crc("abc", 0xFFFFFFFF) ^ 0xFFFFFFFF, 0x352441C2u) << "the standard CRC-32 of \"abc\"";
    // With no bytes the start value comes back unchanged.
    EXPECT_EQ(Crc("", 0x12345678), 0x12345678u);
}

TEST(Crc32Test, EqualsZlibWithItsInversionsUndone)
{
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 31 + 7);
    for (const std::uint32_t initial : {0u, 1u, 3u << 24, 136u << 24, 0xDEADBEEFu, 0xFFFFFFFFu}) {
        for (const std::size_t n : {std::size_t{1}, std::size_t{7}, std::size_t{136}, bytes.size()}) {
            const std::string part = bytes.substr(0, n);
            // zlib inverts the CRC on entry and again on exit. Passing ~initial and inverting the
            // result cancels both, so initial 0 goes in as 0xFFFFFFFF.
            const auto z = static_cast<std::uint32_t>(
                ~crc32(~initial & 0xFFFFFFFFu, reinterpret_cast<const Bytef*>(part.data()), static_cast<uInt>(n)));
            EXPECT_EQ(Crc(part, initial), z) << "initial " << initial << ", " << n << " bytes";
        }
    }
}

}  // namespace
