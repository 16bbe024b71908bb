// The adapter commands as bytes on the wire: password digests, store offsets, the state.
#include "families/disk/AdapterCommands.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/disk/FakeDiskPlatform.h"
#include "tests/disk/ScriptedHid.h"

namespace {

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    for (const std::uint8_t b : bytes) {
        // Two digits and the terminator; %02x keeps a leading zero, so every byte takes two
        // places.
        char h[3];
        std::snprintf(h, sizeof h, "%02x", b);
        out += h;
    }
    return out;
}

// The data bytes of the data-out stage the last command sent.
std::vector<std::uint8_t> SentData(const disktest::Script& s)
{
    // Joins the reports after the first, which carries the command, and drops the leading report
    // ID of each.
    std::vector<std::uint8_t> stage;
    for (std::size_t i = 1; i < s.written.size(); ++i)
        stage.insert(stage.end(), s.written[i].begin() + 1, s.written[i].end());
    // Bytes 14 and 15 hold the stage's length, big-endian and with its 16-byte header counted: for
    // one digest 48 - 16 = 32. Anything after that in the last report is left out.
    const std::size_t n = (stage[14] << 8 | stage[15]) - 16;
    return {stage.begin() + 16, stage.begin() + 16 + static_cast<std::ptrdiff_t>(n)};
}

class AdapterCommandsTest : public ::testing::Test {
protected:
    // tunnel_ is built from the four members declared above it, so their order in the class
    // matters.
    AdapterCommandsTest() : tunnel_(devices_.Topology(), hids_, table_, lastError_, std::chrono::milliseconds(100))
    {
        // The adapter must be listed before the session on it is opened.
        devices_.AddAdapter("SER1", 'G', 'H');
        slot_ = tunnel_.OpenSession("hid:1-1", "SER1");
        hids_.script.answer = {disktest::StatusReport()};
    }
    disktest::Script& script() { return hids_.script; }
    std::string Sent()
    {
        const std::string hex = Hex(SentData(script()));
        // Cleared so that the next command is read alone, and so that a refused one can be seen to
        // write nothing.
        script().written.clear();
        return hex;
    }

    disktest::FakeDevices devices_;
    disktest::ScriptedHids hids_;
    disk::HidHandleTable table_;
    disk::LastError lastError_;
    disk::HidTunnel tunnel_;
    int slot_ = -1;
};

// SHA-256 vectors of FIPS 180-2: "abc" and the empty message.
constexpr const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST_F(AdapterCommandsTest, PasswordsGoOutAsSha256Digests)
{
    const auto* abc = reinterpret_cast<const unsigned char*>("abc");
    EXPECT_EQ(disk::sendEtAuth(tunnel_, slot_, abc, 3, disk::kAuthUser), 0);
    // Has to come before Sent(), which empties the record.
    EXPECT_EQ(script().written[0][19], disk::kAuthUser);
    EXPECT_EQ(Sent(), kAbc);
    // Null with length 0 counts as the empty password; null with a length, further down, is
    // refused before anything is sent.
    EXPECT_EQ(disk::sendEtAuth(tunnel_, slot_, nullptr, 0, disk::kAuthAdmin), 0);
    EXPECT_EQ(Sent(), kEmpty);
    EXPECT_EQ(disk::sendChangePassword(tunnel_, slot_, abc, 3, abc, 0, disk::kChangeUser), 0);
    EXPECT_EQ(Sent(), std::string(kAbc) + kEmpty);
    // Swapping the lengths swaps the digests, which proves that the first password goes out first.
    EXPECT_EQ(disk::sendChangePassword(tunnel_, slot_, abc, 0, abc, 3, disk::kChangeUser), 0);
    EXPECT_EQ(Sent(), std::string(kEmpty) + kAbc);
    EXPECT_EQ(disk::sendEtAuth(tunnel_, slot_, nullptr, 4, disk::kAuthUser), disk::ORV_INVALID_ARG);
    EXPECT_TRUE(script().written.empty());
}

TEST_F(AdapterCommandsTest, StoreOffsetsAreChunkAlignedAndBigEndian)
{
    struct Case {
        int offset;
        const char* wire;  // nullptr: refused, nothing sent
    };
    // Accepted offsets are multiples of 256 below 0x40000, 0x3FF00 being the last. 128 is off the
    // grid, and -256 is on it but negative.
    for (const Case c : {Case{0, "00000000"}, Case{0x1200, "00001200"}, Case{0x3FF00, "0003ff00"},
                         Case{0x40000, nullptr}, Case{128, nullptr}, Case{-256, nullptr}}) {
        SCOPED_TRACE(c.offset);
        const int result = disk::setXpersstoreOffset(tunnel_, slot_, c.offset, disk::kSetReadAddress);
        if (c.wire == nullptr) {
            EXPECT_EQ(result, disk::ORV_INVALID_ARG);
            EXPECT_TRUE(script().written.empty());
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(Sent(), c.wire);
        }
    }
}

TEST_F(AdapterCommandsTest, LockStateIsByte20OfTheStateBlock)
{
    struct Case {
        std::uint8_t state;
        int unlocked;
    };
    for (const Case c : {Case{3, 1}, Case{4, 0}, Case{0, -1}}) {
        auto block = disktest::PayloadReport({});
        // Index 0 is the report ID, so byte 20 of the block sits at 21.
        block[1 + 20] = c.state;
        // Played back in this order: the state block, the rest of the data, then the status.
        script().answer = {block, disktest::DataReport(1), disktest::StatusReport()};
        EXPECT_EQ(disk::isUnlocked(tunnel_, slot_), c.unlocked) << int(c.state);
    }
    // With no reports to read, the command itself fails.
    script().answer = {};
    EXPECT_EQ(disk::isUnlocked(tunnel_, slot_), disk::ORV_ERROR);
}

}  // namespace
