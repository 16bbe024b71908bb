// SCSI pass-through of the transport chain, by letter and by volume handle, against an
// emulator; what the platform is handed (direction, length, timeout) over the fakes.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/WinError.h"
#include "sdk/commands/CDeviceIO.h"
#include "tests/sdk/commands/EmulatorContext.h"

namespace {

using commandstest::EmulatorContextTest;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kDrive = "VDX3111A00000001";  // CD-ROM G, disk H in the default bank
constexpr std::uint8_t kTestUnitReady[12] = {};
// Byte 4 is the allocation length, 0x2C = 44, and has to agree with the length passed to Send.
constexpr std::uint8_t kInquiry44[12] = {0x12, 0, 0, 0, 0x2C};
constexpr std::uint8_t kReadCapacity[12] = {0x25};

class ScsiTransportTest : public EmulatorContextTest {
protected:
    void SetUp() override { StartOn(); }
};

TEST_F(ScsiTransportTest, TargetsWithoutAVolumeAreRefusedBeforeAnythingIsSent)
{
    // READ CAPACITY(10) answers eight bytes, the last LBA and then the block length, both
    // big-endian.
    Bytes data(8, 0);
    CDeviceIO none;
    CDeviceIO index(std::int32_t{3});
    CDeviceIO notALetter('1', kNoHandle);
    CDeviceIO unresolved('Q', kNoHandle);
    CDeviceIO handle('H', DeviceHandle{0x4242});
    // The rows hold references to the objects above, so those have to stay alive until the loop is
    // done.
    struct Row {
        const char* what;
        CDeviceIO& io;
        std::uint32_t expected;
    } rows[] = {
        {"kind 0", none, 255},
        {"device index", index, 1},
        {"'1' is no letter: kind 0", notALetter, 255},
        {"letter without a volume", unresolved, 2},
        {"handle never opened", handle, 2},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.io.Send(kReadCapacity, kDataIn, data.data(), 8, 20), row.expected) << row.what;
    }
    CDeviceIO letter('h', kNoHandle);
    EXPECT_EQ(letter.Send(nullptr, kDataIn, data.data(), 8, 20), 1u) << "no CDB";
    EXPECT_EQ(letter.Send(kReadCapacity, kDataIn, nullptr, 8, 20), 1u) << "data without a buffer";
    // The array has just 12 bytes, so a length of 17 must be refused before the CDB is read.
    EXPECT_EQ(letter.SptdByLetter('H', kReadCapacity, 17, kDataIn, 8, data.data(), 20), 3u) << "CDB over 16 bytes";
    EXPECT_EQ(letter.SptdByLetter('H', kReadCapacity, 12, 3, 8, data.data(), 20), 4u) << "direction 3";
    // One byte over 65536, while the buffer holds 8: the length has to be checked before the
    // buffer is touched.
    EXPECT_EQ(letter.SptByLetter('H', kReadCapacity, 12, kDataIn, 65537, data.data(), 20), 1u) << "buffered over 64 KiB";
    // The log covers every call above, so neither a bad target nor a bad argument reached the
    // emulator.
    EXPECT_TRUE(emu_->CommandLog().empty());
}

TEST_F(ScsiTransportTest, ALetterReachesItsLunAnyCase)
{
    Bytes capacity(8, 0);
    CDeviceIO io('h', kNoHandle);
    ASSERT_EQ(io.Send(kReadCapacity, kDataIn, capacity.data(), 8, 20), 0u);
    // 131072 sectors of 512 bytes: last LBA 131071.
    EXPECT_EQ(capacity, (Bytes{0x00, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00}));
    const auto log = emu_->CommandLog();
    ASSERT_EQ(log.size(), 1u);
    // The log line gives the serial number, the LUN, the CDB as 24 hex digits, the direction, the
    // length, the timeout and the result. The disk is the drive's second unit, hence lun1.
    EXPECT_EQ(log[0], std::string(kDrive) + " scsi lun1 250000000000000000000000 in 8 20s -> 0");
}

TEST_F(ScsiTransportTest, CheckConditionGivesTheNegatedStatusAndTestUnitReadyItsSense)
{
    // The fault matches on the opcode, 00, and sets the sense key, the additional code and its
    // qualifier that are read back below.
    ASSERT_TRUE(emu_->Arm(emutest::Fault(kDrive, "scsi:00", "check-condition").Sense(0x02, 0x3A, 0x01)));
    std::array<std::uint8_t, 18> sense;
    sense.fill(0xEE);
    CDeviceIO io('H', kNoHandle);
    // CHECK CONDITION is SCSI status 2, and its negation as an unsigned 32-bit value is
    // 0xFFFFFFFE. The length is 0, yet the buffer receives 18 sense bytes, so a caller of TEST
    // UNIT READY who passes a buffer must give it that room.
    EXPECT_EQ(io.Send(kTestUnitReady, kNoData, sense.data(), 0, 10), 0xFFFFFFFEu);
    // Bit 7 is the valid flag of fixed-format sense and is masked off; the low four bits of byte 2
    // are the sense key.
    EXPECT_EQ(sense[0] & 0x7F, 0x70) << "fixed-format sense";
    EXPECT_EQ(sense[2] & 0x0F, 0x02);
    EXPECT_EQ(sense[12], 0x3A);
    EXPECT_EQ(sense[13], 0x01);

    // The fault has been used up by the first call. Filling the buffer again shows that the good
    // answer overwrites all 18 bytes with zeros.
    sense.fill(0xEE);
    EXPECT_EQ(io.Send(kTestUnitReady, kNoData, sense.data(), 0, 10), 0u);
    EXPECT_EQ(sense, (std::array<std::uint8_t, 18>{})) << "a good answer leaves no sense, and no stale bytes";
}

TEST_F(ScsiTransportTest, FailuresOfThePlatformArePassedOn)
{
    struct Row {
        const char* kind;
        std::uint32_t expected;
    } rows[] = {{"busy", 31}, {"timeout", 121}, {"unplug", 1167}};
    Bytes capacity(8, 0);
    for (const Row& row : rows) {
        // Each round plugs the drive in first, so no row depends on the state the row before it
        // left behind.
        ASSERT_TRUE(emu_->Plug(kDrive));
        ASSERT_TRUE(emu_->Arm({kDrive, "scsi:25", row.kind}));
        CDeviceIO io('H', kNoHandle);
        EXPECT_EQ(io.Send(kReadCapacity, kDataIn, capacity.data(), 8, 20), row.expected) << row.kind;
    }
}

TEST_F(ScsiTransportTest, AShortInquiryIsZeroFilledByLetterOnly)
{
    // The drive answers 36 bytes of the 44 asked for.
    Bytes byLetter(44, 0xAA);
    CDeviceIO letter('H', kNoHandle);
    ASSERT_EQ(letter.Send(kInquiry44, kDataIn, byLetter.data(), 44, 10), 0u);
    EXPECT_EQ(std::string(byLetter.begin() + 8, byLetter.begin() + 14), "Vardex");
    // Bytes 36 to 43 were never sent by the drive. By letter they come back as zeros instead of
    // the 0xAA filler.
    EXPECT_EQ(Bytes(byLetter.begin() + 36, byLetter.end()), Bytes(8, 0));

    const DeviceHandle h = CDeviceIO_Base::OpenVolume('H');
    Bytes byHandle(44, 0xAA);
    // A zero letter together with an open handle makes the target a handle, as GetKind confirms in
    // the next test.
    CDeviceIO handle('\0', h);
    ASSERT_EQ(handle.Send(kInquiry44, kDataIn, byHandle.data(), 44, 10), 0u);
    EXPECT_EQ(Bytes(byHandle.begin(), byHandle.begin() + 36), Bytes(byLetter.begin(), byLetter.begin() + 36));
    // The same short answer by handle leaves the filler in place, so a caller on this path cannot
    // take the tail for zeros and has to clear the buffer beforehand.
    EXPECT_EQ(Bytes(byHandle.begin() + 36, byHandle.end()), Bytes(8, 0xAA)) << "by handle the tail is left";
    CDeviceIO_Base::CloseVolume(h);
}

TEST_F(ScsiTransportTest, AHandleIsLockedDismountedAndSentOn)
{
    // The node behind letter H is looked up so that the second opener below locks the very volume
    // that the handle refers to.
    const platform::Topology t = Snapshot();
    std::string node;
    for (const platform::Volume& v : t.volumes) {
        if (v.letter == 'H') node = v.node;
    }
    ASSERT_FALSE(node.empty());
    std::string error;
    // A second set of devices on the same emulator plays another program competing for the volume.
    const std::unique_ptr<platform::Devices> elsewhere = emu_->OpenDevices(&error);
    ASSERT_TRUE(elsewhere) << error;

    const DeviceHandle h = CDeviceIO_Base::OpenVolume('H');
    EXPECT_NE(h, kNoHandle);
    EXPECT_NE(h, kInvalidHandle);
    EXPECT_EQ(CDeviceIO_Base::OpenVolume('Q'), kInvalidHandle);
    {
        int lockError = 0;
        // The lock lives as long as this object. It ends with the block, which is why the same two
        // calls succeed right after it.
        const auto held = elsewhere->VolumeControl().Lock(node, &lockError);
        ASSERT_TRUE(held);
        EXPECT_EQ(CDeviceIO_Base::LockVolume(h), 0) << "held by another opener";
        EXPECT_EQ(CDeviceIO_Base::DismountVolume(h), 0) << "not while held elsewhere";
    }
    EXPECT_NE(CDeviceIO_Base::LockVolume(h), 0);
    EXPECT_NE(CDeviceIO_Base::DismountVolume(h), 0);
    Bytes capacity(8, 0);
    CDeviceIO io('\0', h);
    EXPECT_EQ(io.GetKind(), kTargetHandle);
    EXPECT_EQ(io.Send(kReadCapacity, kDataIn, capacity.data(), 8, 20), 0u);
    // The last LBA is 0x0001FFFF, so byte 3 is 0xFF: commands still get through on a handle whose
    // volume was locked and dismounted.
    EXPECT_EQ(capacity[3], 0xFF);
    int lockError = 0;
    EXPECT_FALSE(elsewhere->VolumeControl().Lock(node, &lockError)) << "our lock holds";
    EXPECT_NE(CDeviceIO_Base::UnlockVolume(h), 0);
    // The lock taken here is a temporary that is dropped at the end of the statement.
    EXPECT_TRUE(elsewhere->VolumeControl().Lock(node, &lockError)) << "released";
    CDeviceIO_Base::CloseVolume(h);
    // The object still carries the old handle value, and it now fails with the same code as a
    // handle that was never opened.
    EXPECT_EQ(io.Send(kReadCapacity, kDataIn, capacity.data(), 8, 20), 2u) << "a closed handle";
}

TEST_F(ScsiTransportTest, TheCommandGoesOutAsTwelveBytesWithItsDirectionLengthAndTimeout)
{
    // Block 7, one block. The values 0x50 in byte 6 and 0x48 in byte 9 must appear unchanged in
    // the log, and the last two of the twelve bytes go out as zeros.
    const std::uint8_t write10[12] = {0x2A, 0, 0, 0, 0, 7, 0x50, 0, 1, 0x48};
    const std::uint8_t read10[12] = {0x28, 0, 0, 0, 0, 7, 0, 0, 1};
    Bytes sector(512, 0x5A), back(512, 0);
    CDeviceIO io('h', kNoHandle);
    EXPECT_EQ(io.Send(write10, kDataOut, sector.data(), 512, 10), 0u);
    EXPECT_EQ(io.Send(read10, kDataIn, back.data(), 512, 20), 0u);
    // A null buffer is accepted here because the length is 0; with a length of 8 it is refused.
    EXPECT_EQ(io.Send(kTestUnitReady, kNoData, nullptr, 0, 60), 0u);
    EXPECT_EQ(back, sector);
    const std::string drive = std::string(kDrive) + " scsi lun1 ";
    EXPECT_EQ(emu_->CommandLog(), (std::vector<std::string>{drive + "2a0000000007500001480000 out 512 10s -> 0",
                                                            drive + "280000000007000001000000 in 512 20s -> 0",
                                                            drive + "000000000000000000000000 none 0 60s -> 0"}));
}

}  // namespace
