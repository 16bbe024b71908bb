// The virtual-CD burn through dlopen against the emulated adapter: images of every size
// class up to the largest the CD holds, compared by hash with what its LUN holds, read
// back with READ(10), and a write the CD refuses.
#include <gtest/gtest.h>

#include "emulator/disk/DiskAdapterModel.h"
#include "platform/ScsiPassThrough.h"
#include "tests/disk/LibraryRig.h"

namespace {

using disktest::LibraryRig;
using disktest::Outcome;
using disktest::Take;

constexpr std::size_t kBlock = 4096;
constexpr std::size_t kCdBytes = disktest::kCdSectors * 2048;

emulator::disk::Digest Hash(const std::vector<std::uint8_t>& bytes, std::size_t n)
{
    return emulator::disk::Sha256(std::span(bytes).first(n));
}

Outcome Burn(IDeviceWrapper& w, const std::vector<std::uint8_t>& image)
{
    return Take(w.BurnCdImage(image.data(), static_cast<unsigned>(image.size()), nullptr, 0, nullptr, nullptr));
}

class BurnLibrary : public ::testing::Test {
protected:
    LibraryRig rig_;
};

TEST_F(BurnLibrary, ImagesOfEverySizeLandOnTheCd)
{
    auto w = rig_.Open();
    const auto original = rig_.Dump("lun0");
    ASSERT_EQ(original.size(), kCdBytes);
    for (const std::size_t size : {std::size_t{0}, kBlock - 1, kBlock, kBlock + 1, kCdBytes}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> image(size, 0);
        if (size < kCdBytes) {  // the largest is a sparse image of zeros
            for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i % 253 + 1);
        }
        EXPECT_EQ(Burn(*w, image), (Outcome{0, ""}));
        const auto cd = rig_.Dump("lun0");
        const std::size_t written = (size + kBlock - 1) / kBlock * kBlock;
        std::vector<std::uint8_t> padded = image;
        padded.resize(written, 0);
        EXPECT_EQ(Hash(cd, written), Hash(padded, written));
        if (size == 0) {
            EXPECT_EQ(Hash(cd, kCdBytes), Hash(original, kCdBytes));
        }
    }
    // One block more than the CD holds is refused by it.
    EXPECT_EQ(Burn(*w, std::vector<std::uint8_t>(kCdBytes + kBlock, 1)),
              (Outcome{2, "DWOvHdd: WriteBlockToCDROM: WriteVcdBlock failed"}));
}

TEST_F(BurnLibrary, TheCdLunReadsBackTheImage)
{
    auto w = rig_.Open();
    std::vector<std::uint8_t> image(kBlock + 1);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    ASSERT_EQ(Burn(*w, image).code, 0);
    std::string error;
    auto devices = rig_.Emulator().OpenDevices(&error);
    ASSERT_TRUE(devices) << error;
    const std::uint8_t read10[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 4, 0};  // four 2048-byte sectors from 0
    std::vector<std::uint8_t> back(2 * kBlock);
    const platform::ScsiResult r =
        devices->Scsi().Execute("emu:sg:1-1:0", read10, platform::DataDirection::kIn, back, std::chrono::seconds(2));
    ASSERT_EQ(r.Code(), 0);
    image.resize(2 * kBlock, 0);
    EXPECT_EQ(back, image);
}

TEST_F(BurnLibrary, ARefusedWriteIsReportedAndTraced)
{
    auto w = rig_.Open();
    emutest::Fault refuse(disktest::kSerial, "scsi:dd02", "check-condition");
    refuse.Sense(0x07, 0x27);  // DATA PROTECT, write protected
    ASSERT_TRUE(rig_.Emulator().Arm(refuse));
    rig_.TakeLibraryLog();
    EXPECT_EQ(Burn(*w, std::vector<std::uint8_t>(kBlock, 1)),
              (Outcome{2, "DWOvHdd: WriteBlockToCDROM: WriteVcdBlock failed"}));
    const auto log = rig_.TakeLibraryLog();
    const std::string dashes(47, '-');
    EXPECT_NE(std::find(log.begin(), log.end(), "ret=1 Orv_writeVcdBlock params:\nhandle=0x00 (0)\n" + dashes),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "OvHdd SDK function Orv_writeVcdBlock failed. sdkErrCode: undocumented: 1; osErrCode: 0; "
                        "osErrMsg: no error"),
              log.end());
}

}  // namespace
