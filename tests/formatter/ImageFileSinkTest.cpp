// The image-file sink: where target sectors land in the file, the base sector, and writes
// past the target's end.
#include "sdk/formatter/ImageFileSink.h"

#include <gtest/gtest.h>

#include "tests/formatter/ImageFiles.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace formatter;
using namespace formattertest;

// Checks the sink through the file it leaves behind, reading the bytes back with ReadBytes after
// the calls. This helper gives sector s the value first + s, so a byte read back tells which
// source sector landed there. File sector n stands for target sector base + n. A call answers 0
// when accepted and 87 when its range ends past the target.
std::vector<std::uint8_t> Sectors(std::uint32_t count, std::uint8_t first)
{
    std::vector<std::uint8_t> bytes(std::size_t{count} * 512);
    for (std::uint32_t s = 0; s < count; ++s) std::fill_n(bytes.begin() + s * 512, 512, static_cast<std::uint8_t>(first + s));
    return bytes;
}

TEST(ImageFileSink, FileStartsAtTheBaseSector)
{
    testsupport::TempFolder dir;
    const auto file = dir.Path() / "part.img";
    std::string error;
    auto sink = ImageFileSink::Open(file, 20, 10, &error);
    ASSERT_TRUE(sink) << error;
    // 20 target sectors less the 10 below the base.
    EXPECT_EQ(std::filesystem::file_size(file), 10u * 512) << "the sectors from the base on";
    const auto data = Sectors(5, 1);  // sectors 8 to 12 hold 1 to 5
    EXPECT_EQ(sink->WriteSectors(8, 5, data.data()), 0);
    EXPECT_EQ(sink->WriteSectors(0, 2, data.data()), 0) << "wholly below the base: left out";
    // The write began two sectors below the base, so file sector 0 is target sector 10 with value
    // 3. File sector 3 is target 13, which no call wrote.
    const auto image = ReadBytes(file, 0, 4 * 512);
    EXPECT_EQ(image[0], 3);
    EXPECT_EQ(image[512], 4);
    EXPECT_EQ(image[1024], 5);
    EXPECT_EQ(image[1536], 0);
}

TEST(ImageFileSink, KeepsWhatTheFileHeldAndRefusesSectorsPastTheTarget)
{
    testsupport::TempFolder dir;
    const auto file = dir.Path() / "disk.img";
    FillPattern(file, 32, 0x5A);
    std::string error;
    auto sink = ImageFileSink::Open(file, 16, 0, &error);
    ASSERT_TRUE(sink) << error;
    EXPECT_EQ(std::filesystem::file_size(file), 32u * 512) << "never shortened";
    const auto data = Sectors(2, 9);
    EXPECT_EQ(sink->WriteSectors(15, 2, data.data()), 87);
    EXPECT_EQ(sink->ClearSectors(10, 7), 87);
    // Covers both refused ranges, 15 to 16 and 10 to 16, so a part written before the refusal
    // would show.
    EXPECT_EQ(ReadBytes(file, 10 * 512, 7 * 512), std::vector<std::uint8_t>(7 * 512, 0x5A)) << "nothing written";
    EXPECT_EQ(sink->ClearSectors(2, 130), 87);
    EXPECT_EQ(sink->ClearSectors(2, 3), 0);
    EXPECT_EQ(ReadBytes(file, 512, 5 * 512)[0], 0x5A);
    EXPECT_EQ(ReadBytes(file, 2 * 512, 3 * 512), std::vector<std::uint8_t>(3 * 512, 0));
    EXPECT_EQ(ReadBytes(file, 5 * 512, 1)[0], 0x5A);
}

TEST(ImageFileSink, RefusesABasePastTheTargetAndAFolderAsFile)
{
    testsupport::TempFolder dir;
    std::string error;
    EXPECT_FALSE(ImageFileSink::Open(dir.Path() / "x.img", 16, 16, &error));
    EXPECT_FALSE(error.empty());
    // Cleared so that the first message cannot satisfy the second check.
    error.clear();
    EXPECT_FALSE(ImageFileSink::Open(dir.Path(), 16, 0, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
