// The formatter's entry points on the default bank's 0x5304 drive: its secure area written
// by vendor sector writes over the device object's target, then read back from the drive's
// LUN image by the file-system tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "families/f5304/api/Dov5304Api.h"
#include "families/f5304/api/FormatTargetHold.h"
#include "families/f5304/api/FpdFormat.h"
#include "families/f5304/api/SdkState.h"
#include "sdk/commands/CommandBlock.h"
#include "sdk/crypto/ByteOrder.h"
#include "tests/sdk/commands/EmulatorContext.h"
#include "tests/support/volume/VolumeOracle.h"

namespace {

constexpr const char* kSerial = "VDX5304A00000001";
constexpr std::uint8_t kSecureLun = 1;
constexpr const char* kLabel = "RozazuRAZ";

class FormatOnDriveTest : public commandstest::EmulatorContextTest {
protected:
    void SetUp() override
    {
        std::ifstream file(emutest::DefaultBank());
        StartOn(nlohmann::json::parse(file));
        emu_->ExportEnvironment();
        f5304::Sdk() = f5304::SdkState{};
        ASSERT_EQ(f5304::DOV_InitAPI(nullptr), 0);
        ASSERT_EQ(device_.Open('L'), 0);
        sdkcmd::CommandBlock query{0xFF, 0xA0, 0x00, kSecureLun};
        std::uint8_t words[16] = {};
        ASSERT_EQ(device_->Send(query.data(), kDataIn, words, sizeof words, 10), 0u);
        sectors_ = static_cast<std::uint32_t>(GetLE(words + 4, 4));
        ASSERT_GT(sectors_, 0u);
    }
    void TearDown() override { f5304::Sdk() = f5304::SdkState{}; }

    std::filesystem::path Lun() const { return emu_->StateDir() / (std::string("drive-") + kSerial) / "lun1.img"; }
    // The partition's first sector, by the MBR the format wrote.
    std::uint64_t PartitionStart() const
    {
        const auto table = volumetest::Sfdisk(Lun());
        return table && !table->partitions.empty() ? table->partitions[0].start : 0;
    }
    std::filesystem::path ExtractPartition()
    {
        const auto part = emu_->Folder() / "partition.img";
        const std::uint64_t start = PartitionStart();
        EXPECT_TRUE(volumetest::ExtractRange(Lun(), start * 512, (sectors_ - start) * 512, part));
        return part;
    }

    // FF 05 01 commands since the log was last cleared.
    std::size_t VendorWrites()
    {
        std::size_t writes = 0;
        for (const std::string& line : emu_->CommandLog()) writes += line.find("ff0501") != std::string::npos;
        return writes;
    }

    f5304::ApiDevice device_;
    std::uint32_t sectors_ = 0;
};

// The secure area is FAT16 by its size. (exFAT volumes are checked whole on images; on the
// drive its builder's thousands of sector writes would only slow the suite.)
TEST_F(FormatOnDriveTest, FatReadsBackFromTheSecureArea)
{
    ASSERT_EQ(f5304::ReformatVolume(*device_, sectors_, kSecureLun, kLabel), 0u);
    EXPECT_EQ(device_->GetKind(), kTargetLetter) << "the target as it was";
    EXPECT_EQ(device_->GetLetter(), 'L');
    ASSERT_EQ(PartitionStart(), 8064u);
    const auto fsck = volumetest::FsckFat(ExtractPartition());
    EXPECT_TRUE(fsck.Clean()) << fsck.output;
    EXPECT_EQ(volumetest::MtoolsLabel(Lun(), PartitionStart() * 512), kLabel);
}

// Neither entry point does volume handling of its own (the reset holds the volume for both,
// before it resets the drive). A failing write is reported, nothing sent after it.
TEST_F(FormatOnDriveTest, FailuresAreReported)
{
    for (const bool exFat : {false, true}) {
        ASSERT_TRUE(emu_->Arm(emutest::Fault(kSerial, "cmd:ff0501", "check-condition").After(2)));
        emu_->CommandLog(true);
        const std::uint32_t result = exFat ? device_->FormatExFat(sectors_, kSecureLun, kLabel)
                                           : f5304::ReformatVolume(*device_, sectors_, kSecureLun, kLabel);
        EXPECT_NE(result, 0u) << (exFat ? "exFAT" : "FAT");
        std::size_t volumeSteps = 0;
        for (const std::string& line : emu_->CommandLog()) volumeSteps += line.find(" volume:") != std::string::npos;
        EXPECT_EQ(volumeSteps, 0u) << (exFat ? "exFAT" : "FAT");
        EXPECT_EQ(VendorWrites(), 3u) << "two taken, the failing one, then nothing";
        EXPECT_EQ(device_->GetKind(), kTargetLetter);
        ASSERT_TRUE(emu_->ClearFaults(kSerial));
    }
    EXPECT_EQ(device_->FormatExFat(0, kSecureLun, kLabel), 1u);
}

// The volume of a letter the machine does not give any LUN has nothing mounted to keep
// from the writes: the hold takes nothing and the device keeps its target. One held by
// another process is in use (50).
TEST_F(FormatOnDriveTest, AHoldTakesOnlyAVolumeThereIs)
{
    {
        f5304::FormatTargetHold hold(*device_);
        EXPECT_EQ(hold.Take('Y'), 0u);
        EXPECT_EQ(device_->GetKind(), kTargetLetter);
        EXPECT_EQ(device_->GetLetter(), 'L');
    }
    ASSERT_TRUE(emu_->Arm({kSerial, "volume:lock", "busy", 0}));
    f5304::FormatTargetHold hold(*device_);
    EXPECT_EQ(hold.Take('L'), 50u);
    EXPECT_EQ(device_->GetKind(), kTargetLetter);
}

// A handle the caller opened is written through and left open.
TEST_F(FormatOnDriveTest, ACallersHandleStaysOpen)
{
    DeviceHandle handle = kInvalidHandle;
    ASSERT_EQ(CUDVDevice_Base::OpenLockedVolume('L', &handle), 0u);
    ASSERT_EQ(device_->SetTarget(0, handle), 0u);
    ASSERT_EQ(f5304::ReformatVolume(*device_, sectors_, kSecureLun, kLabel), 0u);
    EXPECT_EQ(device_->GetKind(), kTargetHandle);
    EXPECT_EQ(device_->GetHandle(), handle);
    EXPECT_EQ(CUDVDevice_Base::UnlockAndCloseVolume(&handle), 0u) << "still open";
}

}  // namespace
