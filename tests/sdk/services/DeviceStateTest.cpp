// Waits, volume holds and the controllers' state, against drives played by an emulator,
// every wait on the manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "sdk/services/CUDVDevice.h"
#include "tests/sdk/commands/EmulatorContext.h"
#include "tests/sdk/services/FlashBank.h"
#include "tests/sdk/services/ServicesTestSupport.h"

namespace {

using nlohmann::json;
using servicestest::Bank;
using servicestest::FlashDrive;
using std::chrono::milliseconds;

constexpr const char* k5104 = "VDXSTAT500000001";
constexpr const char* k3111 = "VDXSTAT300000001";

// The expected record of the manual clock: n sleeps of ms milliseconds each.
std::vector<milliseconds> Times(std::size_t n, int ms)
{
    return std::vector<milliseconds>(n, milliseconds(ms));
}

// A page that is zero except at the given offsets, in the hex form the emulator's model takes.
// Each offset must be below size, as nothing checks it.
std::string PageHex(const std::map<std::size_t, std::uint8_t>& bytes, std::size_t size = 528)
{
    Bytes page(size, 0);
    for (const auto& [at, value] : bytes) page[at] = value;
    return ToHex(page);
}

class DeviceStateTest : public commandstest::EmulatorContextTest {
protected:
    // Brings up two drives: the ff03 one on E and F, which the tests work with, and the u32 one on
    // G and H. The argument is laid over the ff03 drive's model key by key, so a given "pages" or
    // "memory" replaces that whole entry.
    void Start(json model5104 = json::object())
    {
        json ff03 = FlashDrive(k5104, "0x5104", "ff03", {{"cdrom", "E"}, {"disk", "F"}}, servicestest::kFf03Signature);
        ff03["model"].update(model5104);
        StartOn(Bank({ff03, FlashDrive(k3111, "0x3111", "u32", {{"cdrom", "G"}, {"disk", "H"}},
                                       servicestest::kU32Signature)}));
    }

    // Counts the logged commands that contain the given hex after a space, so the first bytes of a
    // command are enough to match it.
    std::size_t Sent(const std::string& cdbHex)
    {
        const auto log = emu_->CommandLog();
        return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
            return line.find(" " + cdbHex) != std::string::npos;
        }));
    }

    // Reads a fresh snapshot on each call; an unknown letter gives an empty node.
    std::string VolumeNode(char letter)
    {
        for (const platform::Volume& v : Snapshot().volumes) {
            if (v.letter == letter) return v.node;
        }
        return {};
    }

    servicestest::ScopedConf conf_;
};

TEST_F(DeviceStateTest, WaitUnitReadyRetriesOnTheTimer)
{
    Start();
    ASSERT_TRUE(emu_->Arm({k5104, "scsi:00", "never-ready", 0}));
    CUDVDevice device('F', kNoHandle);
    std::uint8_t sense[18] = {};
    // A limit of 3 means four commands, the first and three retries, with a sleep after each, the
    // last included. With a sense buffer the call returns 0 although the drive never became ready,
    // so the caller has to look at the sense data; the same wait without a buffer returns 1 below.
    EXPECT_EQ(device.WaitUnitReady(1, sense, sizeof sense, 3, 250), 0u);
    EXPECT_EQ(Sent("000000000000000000000000"), 4u);
    EXPECT_EQ(clock_.Sleeps(), Times(4, 250));
    EXPECT_EQ(sense[2] & 0x0F, 0x02) << "NOT READY from REQUEST SENSE";

    // Empties the log, so that the next count starts from zero.
    emu_->CommandLog(true);
    const auto before = clock_.Sleeps().size();
    // 0x02 is the sense key the armed fault reports, so the first answer already matches and no
    // sleep follows.
    EXPECT_EQ(device.WaitUnitReadyUntilSense(0, nullptr, 0, 3, 250, 0x02), 0u);
    EXPECT_EQ(Sent("000000000000000000000000"), 1u) << "the stop value ends it at once";
    EXPECT_EQ(clock_.Sleeps().size(), before);

    EXPECT_EQ(device.WaitUnitReady(1, nullptr, 0, 3, 250), 1u);
    emu_->ClearFaults();
    emu_->CommandLog(true);
    EXPECT_EQ(device.WaitUnitReady(0, nullptr, 0, 3, 250), 0u);
    EXPECT_EQ(Sent("000000000000000000000000"), 1u);
    // A HID device takes no such wait and answers 2, distinct from the 1 of a drive that stays not
    // ready.
    CUDVDevice hid("emu:hid:1-1", 11);
    EXPECT_EQ(hid.WaitUnitReady(0, nullptr, 0, 3, 250), 2u);
}

TEST_F(DeviceStateTest, AHeldVolumeIsGivenUpAfterSixTries)
{
    Start();
    std::string error;
    // A second, independent opening of the same emulated devices plays the other program that
    // holds the volume.
    const auto other = emu_->OpenDevices(&error);
    ASSERT_TRUE(other) << error;
    int code = 0;
    auto hold = other->VolumeControl().Lock(VolumeNode('F'), &code);
    ASSERT_TRUE(hold) << code;

    DeviceHandle handle = kInvalidHandle;
    // Six tries, each followed by a second's sleep on the manual clock, then 241 with the handle
    // still invalid.
    EXPECT_EQ(CUDVDevice_Base::OpenLockedVolume('F', &handle), 241u);
    EXPECT_EQ(handle, kInvalidHandle);
    EXPECT_EQ(clock_.Sleeps(), Times(6, 1000));
    // The test's own hold has to go first, or the lock below would fail because of it and say
    // nothing about the failed open.
    hold.reset();
    auto again = other->VolumeControl().Lock(VolumeNode('F'), &code);
    EXPECT_TRUE(again) << "the failed open left no hold behind";
    // Released again so that the next open finds the volume free.
    again.reset();

    ASSERT_EQ(CUDVDevice_Base::OpenLockedVolume('F', &handle), 0u);
    EXPECT_FALSE(other->VolumeControl().Lock(VolumeNode('F'), &code)) << "held now";
    CUDVDevice device;
    ASSERT_EQ(device.SetTarget(0, handle), 0u);
    std::uint64_t sectors = 0;
    std::uint32_t size = 0;
    EXPECT_EQ(device.ReadCapacity(&sectors, &size), 0u) << "the held volume is the target";
    EXPECT_EQ(sectors, 2048u);
    EXPECT_EQ(size, 512u);
    // Takes the handle by address in order to invalidate it as well as release the volume.
    EXPECT_EQ(CUDVDevice_Base::UnlockAndCloseVolume(&handle), 0u);
    EXPECT_EQ(handle, kInvalidHandle);
    EXPECT_TRUE(other->VolumeControl().Lock(VolumeNode('F'), &code));

    // No volume has the letter Q, and 240 tells that apart from a volume that is held (241).
    EXPECT_EQ(CUDVDevice_Base::OpenLockedVolume('Q', &handle), 240u);
}

TEST_F(DeviceStateTest, ADismountRefusedFourTimesGivesUp)
{
    Start();
    // The fault lasts for exactly four dismounts, so a fifth try would have succeeded; 242 shows
    // that the open stops at four.
    ASSERT_TRUE(emu_->Arm({k5104, "volume:dismount", "busy", 4}));
    DeviceHandle handle = kInvalidHandle;
    EXPECT_EQ(CUDVDevice_Base::OpenLockedVolume('F', &handle), 242u);
    EXPECT_EQ(clock_.Sleeps(), Times(4, 1000));
    std::string error;
    const auto other = emu_->OpenDevices(&error);
    int code = 0;
    // The lock was already taken when the dismount failed, so it is free now only if the failed
    // open let go of it.
    EXPECT_TRUE(other->VolumeControl().Lock(VolumeNode('F'), &code)) << "the handle was closed";
}

TEST_F(DeviceStateTest, WaitWhileBusyWaitsForThePartitionTable)
{
    struct Row {
        const char* kind;
        unsigned count;
        std::uint32_t result;
        std::size_t waits;
    };
    // At most ten waits of 100 ms: ten busy answers still end in success on the eleventh command,
    // while an eleventh busy answer gives 2 without another wait. An answer other than busy is not
    // retried and gives 1 at once.
    const Row rows[] = {{"busy", 2, 0, 2}, {"busy", 10, 0, 10}, {"busy", 11, 2, 10}, {"check-condition", 1, 1, 0}};
    Start();
    for (const Row& r : rows) {
        emu_->ClearFaults();
        ASSERT_TRUE(emu_->Arm(emutest::Fault(k5104, "scsi:ff21", r.kind, r.count).Sense(5, 0x24)));
        // The clock keeps the sleeps of earlier rows, so only those after this point belong to the
        // row.
        const auto before = clock_.Sleeps().size();
        CUDVDevice device('F', kNoHandle);
        std::uint8_t table[65];
        EXPECT_EQ(device.WaitWhileBusy(table), r.result) << r.kind << " x" << r.count;
        const auto sleeps = clock_.Sleeps();
        EXPECT_EQ(std::vector<milliseconds>(sleeps.begin() + static_cast<long>(before), sleeps.end()),
                  Times(r.waits, 100))
            << r.kind << " x" << r.count;
    }
}

TEST_F(DeviceStateTest, StatusWordsFromControllerMemory)
{
    struct Row {
        const char* block12;
        const char* block8;
        std::uint32_t result32, value32, result16, value16, resultByte, valueByte;
    };
    // The block starts with its own number, 0x0C for 12 and 0x08 for 8. In the second row that
    // byte is one too high: the calls return 4 and leave the 77 in the output. Values are stored
    // low byte first, so efbeadde reads as 0xDEADBEEF and 3412 as 0x1234, with 7f the single byte
    // after it.
    const Row rows[] = {
        {"0c0000000000efbeadde", "08000000000034127f", 0, 0xDEADBEEF, 0, 0x1234, 0, 0x7F},
        {"0d0000000000efbeadde", "09000000000034127f", 4, 77, 4, 77, 4, 77},
    };
    for (const Row& r : rows) {
        // The memory is part of the drive's model, so each row needs the emulator started anew.
        Start({{"memory", {{"12", r.block12}, {"8", r.block8}}}});
        CUDVDevice device('F', kNoHandle);
        std::uint32_t value = 77;
        EXPECT_EQ(device.GetStatusU32(&value), r.result32) << r.block12;
        EXPECT_EQ(value, r.value32);
        value = 77;
        EXPECT_EQ(device.GetStatusU16(&value), r.result16) << r.block8;
        EXPECT_EQ(value, r.value16);
        std::uint8_t byte = 77;
        EXPECT_EQ(device.GetStatusByte(&byte), r.resultByte) << r.block8;
        EXPECT_EQ(byte, r.valueByte);
    }
}

TEST_F(DeviceStateTest, LockStatesAndFlagsOfThePages)
{
    Bytes if2r(512, 0);
    // These fields are stored high byte first; the checks at the end expect them in the host's
    // order, so 01 02 03 04 must read as 0x01020304 and ab cd as 0xABCD.
    if2r[0] = 0x01, if2r[1] = 0x02, if2r[2] = 0x03, if2r[3] = 0x04;
    if2r[150] = 0xAB, if2r[151] = 0xCD;
    if2r[510] = 0xBA, if2r[511] = 0x01;
    Start({{"pages",
            {{"RD", PageHex({{74, 0x0C}, {166, 0x02}, {511, 24}})},
             {"IF2F", PageHex({{129, 0x02}})},
             {"IF2R", ToHex(if2r)}}}});
    CUDVDevice device('F', kNoHandle);
    std::uint32_t firmwareClass = 9;
    EXPECT_EQ(device.GetDomainLockState(1, &firmwareClass), 0);
    EXPECT_EQ(firmwareClass, 2u);
    EXPECT_EQ(device.GetDomainLockState(2, &firmwareClass), 1);
    EXPECT_EQ(device.GetCdromLockState(), -2);
    emu_->CommandLog(true);
    // Set back to 9 to show that a refused domain leaves the output alone.
    firmwareClass = 9;
    EXPECT_EQ(device.GetDomainLockState(4, &firmwareClass), -1);
    EXPECT_EQ(firmwareClass, 9u);
    EXPECT_TRUE(emu_->CommandLog().empty()) << "domain 4 is refused without a read";
    std::uint8_t flag = 0;
    EXPECT_EQ(device.GetIf2fFlag(&flag), 0);
    // The page holds 0x02, but the flag is reported as 1.
    EXPECT_EQ(flag, 1);

    std::uint8_t page[512];
    std::memset(page, 0xEE, sizeof page);
    ASSERT_EQ(device.ReadIf2rPage(page), 0);
    std::uint32_t first = 0;
    std::uint16_t at150 = 0, at510 = 0;
    std::memcpy(&first, page, 4);
    std::memcpy(&at150, page + 150, 2);
    std::memcpy(&at510, page + 510, 2);
    EXPECT_EQ(first, 0x01020304u);
    EXPECT_EQ(at150, 0xABCD);
    EXPECT_EQ(at510, 0xBA01);
}

TEST_F(DeviceStateTest, AnIf2rPageWithoutItsMarkIsCleared)
{
    // The page counts as marked when byte 510 is 0xBA and byte 511 is 0 or 1. With 2 the read
    // returns 255 and zeroes the caller's buffer; the 0x5A filling of the page makes a leftover
    // visible.
    const std::pair<std::uint8_t, std::int32_t> rows[] = {{0x00, 0}, {0x01, 0}, {0x02, 255}};
    for (const auto& [low, result] : rows) {
        Bytes if2r(512, 0x5A);
        if2r[510] = 0xBA, if2r[511] = low;
        Start({{"pages", {{"IF2R", ToHex(if2r)}}}});
        std::uint8_t page[512];
        std::memset(page, 0xEE, sizeof page);
        EXPECT_EQ(CUDVDevice('F', kNoHandle).ReadIf2rPage(page), result) << int(low);
        if (result == 255) {
            EXPECT_EQ(Bytes(page, page + 512), Bytes(512, 0));
        }
    }
}

TEST_F(DeviceStateTest, ScrambledBlocksComeBack)
{
    Start();
    CUDVDevice device('F', kNoHandle);
    Bytes block(512);
    // Since 7 is odd, the pattern runs through all 256 byte values before it repeats, so a shifted
    // or partly restored block would not match.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
    // The write takes a buffer it may change, so a copy goes out and the original stays for the
    // comparison.
    Bytes sent = block;
    ASSERT_EQ(device.WriteScrambledBlock(sent.data(), 512), 0u);
    Bytes back(512, 0);
    ASSERT_EQ(device.ReadScrambledBlock(back.data()), 0u);
    // Only the first 508 bytes are held to the round trip; the last four are not compared.
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 508), Bytes(block.begin(), block.begin() + 508));
}

}  // namespace
