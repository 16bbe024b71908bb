// The virtual-CD burn through dlopen against the emulated adapter: images of every size
// class up to the largest the CD holds, compared by hash with what its LUN holds, read
// back with READ(10), one too large for the CD, a write the CD refuses and a drive pulled
// mid-burn.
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

// A write that failed once a request of it went out: the host reads no sense, so the old
// image may be gone in part.
const Outcome kPartlyWritten{2, "DWOvHdd: BurnCdImage: the CD image may be left partly written\n"
                                "DWOvHdd: WriteBlockToCDROM: WriteVcdBlock failed"};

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
}

// An image one block larger than the CD's LUN says it holds is refused before anything is
// written: the old image (its version file with it) stays whole.
TEST_F(BurnLibrary, AnImageLargerThanTheCdIsRefusedBeforeAnyWrite)
{
    auto w = rig_.Open();
    const auto original = rig_.Dump("lun0");
    rig_.TakeLog();
    EXPECT_EQ(Burn(*w, std::vector<std::uint8_t>(kCdBytes + kBlock, 1)),
              (Outcome{2, "DWOvHdd: BurnCdImage: the image is larger than the virtual CD"}));
    EXPECT_EQ(Hash(rig_.Dump("lun0"), kCdBytes), Hash(original, kCdBytes));
    for (const std::string& line : rig_.TakeLog()) EXPECT_EQ(line.find(" dd02"), std::string::npos) << line;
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
    EXPECT_EQ(Burn(*w, std::vector<std::uint8_t>(kBlock, 1)), kPartlyWritten);
    const auto log = rig_.TakeLibraryLog();
    const std::string dashes(47, '-');
    EXPECT_NE(std::find(log.begin(), log.end(), "ret=1 Orv_writeVcdBlock params:\nhandle=0x00 (0)\n" + dashes),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "OvHdd SDK function Orv_writeVcdBlock failed. sdkErrCode: undocumented: 1; osErrCode: 0; "
                        "osErrMsg: no error"),
              log.end());
}

// A drive pulled while its second request of blocks arrives: the first went out, and the
// burn says the CD may be left partly written.
TEST_F(BurnLibrary, ADrivePulledMidBurnSaysTheCdMayBePartlyWritten)
{
    auto w = rig_.Open();
    ASSERT_TRUE(rig_.Emulator().Arm(emutest::Fault(disktest::kSerial, "scsi:dd02", "unplug").After(1)))
        << rig_.Emulator().LastError();
    EXPECT_EQ(Burn(*w, std::vector<std::uint8_t>(25 * kBlock, 1)), kPartlyWritten);
    EXPECT_FALSE(rig_.Emulator().State(disktest::kSerial).value("plugged", true));
}

}  // namespace
