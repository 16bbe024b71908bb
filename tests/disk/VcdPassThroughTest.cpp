// The virtual-CD requests: the inquiry's checks, request splitting, ranges, the volume
// table and the SCSI status, over the virtual-CD model.
#include "families/disk/VcdPassThrough.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/disk/FakeDiskPlatform.h"

namespace {

// The fixture stores the fake CD under this node and the tests pass the same node to the code
// under test, so the two must match.
constexpr const char* kCd = "sg:1-1:1";

class VcdTest : public ::testing::Test {
protected:
    VcdTest() : vcd_(devices_.Scsi(), devices_.Access(), table_, lastError_)
    {
        devices_.AddAdapter("SER1", 'G', 'H');
        devices_.cds[kCd] = std::make_unique<disktest::FakeCd>(200);
    }
    disktest::FakeCd& cd() { return *devices_.cds[kCd]; }
    // The (first block, count) of every block write the CD received.
    std::vector<std::pair<unsigned, unsigned>> Writes()
    {
        // Keeps only commands starting 0xDD 0x02, so the write enable command does not appear.
        // Both numbers are big-endian: bytes 2 to 5 hold the first block, bytes 7 and 8 the count.
        // A 12 in byte 8 with byte 7 zero is a count of 12.
        std::vector<std::pair<unsigned, unsigned>> out;
        for (const auto& c : cd().cdbs) {
            if (c[0] == 0xDD && c[1] == 0x02)
                out.emplace_back(c[2] << 24 | c[3] << 16 | c[4] << 8 | c[5], c[7] << 8 | c[8]);
        }
        return out;
    }

    // The order of these members matters: vcd_ is built from the three above it, so it must be
    // declared last.
    disktest::FakeDevices devices_;
    disk::VolumeTable table_;
    disk::LastError lastError_;
    disk::VcdPassThrough vcd_;
};

TEST_F(VcdTest, InquiryAcceptsOnlyTheAdapterAnswer)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> tamper;
        bool adapter;
    };
    // Each case changes one thing in an otherwise good answer. The size word is little-endian, so
    // 0x01 then 0x10 is 0x1001, or 4097, just over the accepted 4096.
    const Case cases[] = {
        {"as the adapter answers", nullptr, true},
        {"115 bytes", [](auto& d) { d.resize(115); }, false},
        {"116 bytes", [](auto& d) { d.resize(116); }, true},
        {"other echo", [](auto& d) { d[12] ^= 1; }, false},
        {"size word 99", [](auto& d) { d[14] = 99, d[15] = 0; }, false},
        {"size word 4097", [](auto& d) { d[14] = 0x01, d[15] = 0x10; }, false},
        {"size word 4096", [](auto& d) { d[14] = 0x00, d[15] = 0x10; }, true},
        {"no zero after the name", [](auto& d) { d[10] = '!'; }, false},
    };
    for (const Case& c : cases) {
        cd().tamper = c.tamper;
        EXPECT_EQ(vcd_.IsAdapterVolume(kCd), c.adapter) << c.name;
    }
    // The tampering is removed first, so the forced status alone can cause the refusal.
    cd().tamper = nullptr;
    cd().forceStatus = 2;  // CHECK CONDITION
    EXPECT_FALSE(vcd_.IsAdapterVolume(kCd));
}

TEST_F(VcdTest, RunsGoOutTwelveBlocksToARequestAndEndBelowTheLimit)
{
    const int slot = vcd_.VolumeTableOpen(kCd);
    ASSERT_EQ(vcd_.VcdWriteEnable(slot, true), 0);
    // The image is 100 bytes short of 25 blocks, so block 124 carries 3996 image bytes and 100
    // zeros.
    const std::vector<std::uint8_t> image(25 * 4096 - 100, 0x5A);
    EXPECT_EQ(vcd_.VcdWriteRun(slot, 100, 25, image), 0);
    EXPECT_EQ(Writes(), (std::vector<std::pair<unsigned, unsigned>>{{100, 12}, {112, 12}, {124, 1}}));
    // The tail of the last block is zeros.
    const auto& bytes = cd().bytes;
    EXPECT_EQ(bytes[100 * 4096 + image.size() - 1], 0x5A);
    EXPECT_EQ(bytes[100 * 4096 + image.size()], 0);
    cd().cdbs.clear();
    // Exactly 12 blocks make one request with no empty one after it, and 13 make two. The block
    // count, not the longer image, decides how much is sent.
    EXPECT_EQ(vcd_.VcdWriteRun(slot, 0, 12, image), 0);
    EXPECT_EQ(vcd_.VcdWriteRun(slot, 0, 13, image), 0);
    EXPECT_EQ(Writes(), (std::vector<std::pair<unsigned, unsigned>>{{0, 12}, {0, 12}, {12, 1}}));
    cd().cdbs.clear();
    // A run's end must stay below 179200: 179000 + 200 reaches it and is refused, while 178999 +
    // 200 gives 179199 and passes. The refused runs send no command at all.
    EXPECT_EQ(vcd_.VcdWriteRun(slot, 179000, 200, image), disk::ORV_INSUFFICIENT_SPACE);
    EXPECT_EQ(vcd_.VcdWriteRun(slot, 0, 179200, image), disk::ORV_INSUFFICIENT_SPACE);
    EXPECT_EQ(vcd_.VcdWriteRun(slot, 0, 0, image), disk::ORV_INVALID_ARG);
    EXPECT_EQ(vcd_.VcdWriteRun(slot, 0, 1, {}), disk::ORV_INVALID_ARG);
    EXPECT_TRUE(cd().cdbs.empty());
    // One block fewer is the host's to send and the CD's to refuse.
    EXPECT_EQ(vcd_.VcdWriteRun(slot, 178999, 200, image), 1);
}

TEST_F(VcdTest, ANonZeroScsiStatusIsAFailure)
{
    const int slot = vcd_.VolumeTableOpen(kCd);
    const std::vector<std::uint8_t> block(4096, 1);
    EXPECT_EQ(vcd_.VcdWriteBlocks(block, slot, 0, 1), 1);  // writing is off: DATA PROTECT
    EXPECT_EQ(vcd_.VcdWriteEnable(slot, true), 0);
    EXPECT_EQ(vcd_.VcdWriteBlocks(block, slot, 0, 1), 0);
    // The forced status is 2 but the call returns 1, so the result does not carry the status
    // itself.
    cd().forceStatus = 2;
    EXPECT_EQ(vcd_.VcdWriteEnable(slot, false), 1);
}

TEST_F(VcdTest, VolumeTableHoldsThreeAllowedVolumes)
{
    EXPECT_EQ(vcd_.VcdWriteEnable(0, true), disk::ORV_INVALID_ARG);  // never opened
    EXPECT_EQ(vcd_.VcdWriteEnable(3, true), disk::ORV_INVALID_ARG);
    devices_.vendorCommandsAllowed = false;
    // The refused open takes up no slot: the next successful one still gets 0.
    EXPECT_EQ(vcd_.VolumeTableOpen(kCd), -1);
    devices_.vendorCommandsAllowed = true;
    EXPECT_EQ(vcd_.VolumeTableOpen(kCd), 0);
    // Opening the same node again gives a new slot rather than the earlier one, until all three
    // are taken and -2 is returned.
    EXPECT_EQ(vcd_.VolumeTableOpen(kCd), 1);
    EXPECT_EQ(vcd_.VolumeTableOpen(kCd), 2);
    EXPECT_EQ(vcd_.VolumeTableOpen(kCd), -2);
    // Closing the middle slot makes 1 the only free number, so the next open must reuse it.
    vcd_.VolumeTableClose(1);
    EXPECT_EQ(vcd_.VolumeTableOpen(kCd), 1);
}

}  // namespace
