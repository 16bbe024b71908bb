// The HID tunnel's framing, against a HID device that records what is written and plays
// scripted answers.
#include "families/disk/HidTunnel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <sstream>

#include "platform/WinError.h"
#include "tests/disk/FakeDiskPlatform.h"
#include "tests/disk/ScriptedHid.h"

namespace {

using disk::HidReport;
using disktest::Script;
using disktest::ScriptedHids;

// Reads four bytes, lowest first, so at + 3 must lie inside the report. Bytes promote to int, and
// a top byte such as 0x93 shifted by 24 does not fit a signed int, hence the cast on that one.
std::uint32_t Le32(const HidReport& r, std::size_t at)
{
    return r[at] | r[at + 1] << 8 | r[at + 2] << 16 | static_cast<std::uint32_t>(r[at + 3]) << 24;
}

// What is written to standard output while it lives.
class StdoutCapture {
public:
    StdoutCapture() : old_(std::cout.rdbuf(text_.rdbuf())) {}
    // The old buffer goes back before text_ is destroyed; otherwise std::cout would keep a pointer
    // into a dead stream.
    ~StdoutCapture() { std::cout.rdbuf(old_); }
    std::string Text() const { return text_.str(); }

private:
    // Must stay declared before old_: members are built in this order, and the initialiser of old_
    // already hands out the buffer of text_.
    std::ostringstream text_;
    std::streambuf* old_;
};

class HidTunnelTest : public ::testing::Test {
protected:
    HidTunnelTest() : tunnel_(topology_.Topology(), hids_, table_, lastError_, std::chrono::milliseconds(100))
    {
        // The adapter has to be in the topology before the session opens, because OpenSession
        // checks that the node still belongs to the given serial.
        topology_.AddAdapter("SER1", 'G', 'H');
        slot_ = tunnel_.OpenSession("hid:1-1", "SER1");
    }

    Script& device() { return hids_.script; }

    // The tunnel is built from the four members above it, so they are declared first and outlive
    // it.
    disktest::FakeDevices topology_;
    ScriptedHids hids_;
    disk::HidHandleTable table_;
    disk::LastError lastError_;
    disk::HidTunnel tunnel_;
    int slot_ = -1;
};

TEST_F(HidTunnelTest, DataOutSendsCommandBlockThenHeaderDataAndZeroTrailer)
{
    struct Case {
        unsigned length;
        std::size_t dataReports;
    };
    // The stage is 16 bytes of header, the data and 16 zeros, cut into reports of 64 payload
    // bytes. So 4 gives 36 bytes in one report, 32 gives exactly 64 in one, 64 gives 96 in two,
    // and 256 gives 288 in five.
    for (const Case c : {Case{32, 1}, Case{4, 1}, Case{64, 2}, Case{256, 5}}) {
        SCOPED_TRACE(c.length);
        // The device is shared by all cases, so the reports of the previous length must go or the
        // count below would include them.
        device().written.clear();
        device().answer = {disktest::StatusReport()};
        std::vector<std::uint8_t> data(c.length);
        for (unsigned i = 0; i < c.length; ++i) data[i] = static_cast<std::uint8_t>(0xA0 + i);
        unsigned writeLength = c.length;
        ASSERT_EQ(tunnel_.transact(slot_, {0x30, 0x55, 0x07}, data.data(), nullptr, &writeLength), 0);
        // The length is passed in and out: it returns 16 higher than the data, the same figure the
        // command block and the stage header carry.
        EXPECT_EQ(writeLength, c.length + 16);
        const auto& w = device().written;
        ASSERT_EQ(w.size(), 1 + c.dataReports);
        const HidReport& block = w[0];
        EXPECT_EQ(std::memcmp(block.data() + 1, "USBC", 4), 0);
        EXPECT_EQ(Le32(block, 5), 0x939E1010u);
        // The wrapper counts the whole stage, 32 bytes more than the data, while the command
        // inside it counts only 16 more. For 256 bytes that is 288 here and 272, or 0x01 0x10, in
        // hi and lo.
        EXPECT_EQ(Le32(block, 9), c.length + 32);
        EXPECT_EQ(block[13], 0x00);
        EXPECT_EQ(block[15], 10);
        const auto hi = static_cast<std::uint8_t>((c.length + 16) >> 8), lo = static_cast<std::uint8_t>(c.length + 16);
        const std::uint8_t cdb[10] = {0xE5, 0, 0x30, 0x55, 0x07, 0, 0, hi, lo, 0};
        EXPECT_EQ(std::memcmp(block.data() + 16, cdb, sizeof cdb), 0);
        EXPECT_TRUE(std::all_of(block.begin() + 26, block.end(), [](std::uint8_t b) { return b == 0; }));
        // The stage: header, data, 16 zeros, then zeros to the end of the last report.
        std::vector<std::uint8_t> stage;
        // Byte 0 of every report is the report ID and not part of the stream, so it is skipped
        // when the payloads are joined. This is also why the offsets into the command block above
        // are one higher than in the bare wrapper.
        for (std::size_t i = 1; i < w.size(); ++i) stage.insert(stage.end(), w[i].begin() + 1, w[i].end());
        const std::uint8_t header[16] = {'e', 'S', 'A', 'T', 'A', '-', 'A', 'A', 'U', 'P', 0x30, 0, 0x55, 0x07, hi, lo};
        EXPECT_EQ(std::memcmp(stage.data(), header, 16), 0);
        EXPECT_EQ(std::memcmp(stage.data() + 16, data.data(), c.length), 0);
        EXPECT_TRUE(std::all_of(stage.begin() + 16 + c.length, stage.end(), [](std::uint8_t b) { return b == 0; }));
    }
}

TEST_F(HidTunnelTest, DataInGathersReportsUntilTheStatus)
{
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> answer;
        unsigned length;
        int result;
        // The length comes back as 320, five reports of 64, for reads of 64 and of 256 bytes and
        // also when the exchange fails. Only an overrun gives more: six reports make 384.
        unsigned roomAfter;
        unsigned firstByte;  // the reply offset the caller's buffer starts at, when it succeeds
    };
    // Looks like a status by its signature, but the fifth byte is not zero. Taking it for one
    // would end the exchange before the real status.
    const auto usbsWithData = disktest::PayloadReport({'U', 'S', 'B', 'S', 1});
    // A read of 256 takes its data from reply byte 16, so it needs 272 bytes: five reports are
    // enough, and the 256 bytes of four reports are not. A read of 64 starts at byte 0. Enough
    // data without a closing status is still a failure.
    const Case cases[] = {
        {"chunk from reply byte 16",
         {disktest::DataReport(0), disktest::DataReport(1), disktest::DataReport(2), disktest::DataReport(3),
          disktest::DataReport(4), disktest::StatusReport()},
         256,
         0,
         320,
         16},
        {"state block from byte 0",
         {disktest::DataReport(0), disktest::DataReport(1), disktest::StatusReport()},
         64,
         0,
         320,
         0},
        {"more than the room",
         {disktest::DataReport(0), disktest::DataReport(1), disktest::DataReport(2), disktest::DataReport(3),
          disktest::DataReport(4), disktest::DataReport(5), disktest::StatusReport()},
         256,
         -2,
         384,
         0},
        {"USBS and a non-zero byte is data",
         {disktest::DataReport(0), usbsWithData, disktest::StatusReport()},
         64,
         0,
         320,
         0},
        {"reply shorter than the read",
         {disktest::DataReport(0), disktest::DataReport(1), disktest::DataReport(2), disktest::DataReport(3),
          disktest::StatusReport()},
         256,
         -1,
         320,
         0},
        {"no status in time", {disktest::DataReport(0), disktest::DataReport(1)}, 64, -1, 320, 0},
        {"a truncated report", {std::vector<std::uint8_t>(20, 0), disktest::StatusReport()}, 64, -1, 320, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device().written.clear();
        device().answer = c.answer;
        // Zeroed so that the 0x55 expected after a failed read can only have been put there by the
        // tunnel.
        std::vector<std::uint8_t> buffer(c.length, 0);
        unsigned length = c.length;
        EXPECT_EQ(tunnel_.transact(slot_, {0x40, 0xA1, 0}, buffer.data(), &length, nullptr), c.result);
        EXPECT_EQ(length, c.roomAfter);
        ASSERT_EQ(device().written.size(), 1u);
        EXPECT_EQ(Le32(device().written[0], 5), 0x1B1B1B1Bu);
        // A read announces 512 bytes whatever was asked for. The wanted size stands only in the
        // command itself, as length + 16: 80 for a read of 64 and 272 for one of 256.
        EXPECT_EQ(Le32(device().written[0], 9), 512u);
        EXPECT_EQ(device().written[0][13], 0x80);
        EXPECT_EQ(device().written[0][23] << 8 | device().written[0][24], static_cast<int>(c.length + 16));
        if (c.result == 0) {
            for (unsigned i = 0; i < c.length; ++i)
                ASSERT_EQ(buffer[i], static_cast<std::uint8_t>(c.firstByte + i)) << i;
        } else {
            // A failed read hands over nothing but the fill.
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0x55; }));
        }
    }
}

TEST_F(HidTunnelTest, LateReportOfAnEarlierExchangeIsDrainedBeforeTheNextCommand)
{
    device().answer = {disktest::DataReport(0), disktest::DataReport(1), disktest::StatusReport()};
    // Reports in input are waiting before the command goes out, while answer is played in response
    // to it. Left in the queue, this status would end the new exchange before its data arrived.
    device().input.push_back(disktest::StatusReport());  // the late status of a command that timed out
    std::vector<std::uint8_t> state(64);
    unsigned length = 64;
    EXPECT_EQ(tunnel_.transact(slot_, {0x30, 0x40, 0}, state.data(), &length, nullptr), 0);
    EXPECT_EQ(state[1], 1);  // the answer's own data, not an empty reply
}

TEST_F(HidTunnelTest, BadOrFreeSlotsSendNothing)
{
    std::uint8_t buffer[64];
    // Two numbers outside the table of three slots and one inside it that holds no session; each
    // must be rejected before a report is written.
    for (const int slot : {-1, 3, slot_ + 1}) {
        unsigned length = 64;
        EXPECT_EQ(tunnel_.transact(slot, {0x30, 0x40, 0}, buffer, &length, nullptr), disk::ORV_INVALID_ARG) << slot;
    }
    EXPECT_TRUE(device().written.empty());
}

TEST_F(HidTunnelTest, EnumerationListsOnlyAdaptersUnderAnAdapterUsbDevice)
{
    // A HID interface that claims the adapter's IDs on a foreign USB device.
    topology_.topology.devices.push_back({"2-1", "", 0x046D, 0xC31C, "K1", "", "", false, {}});
    topology_.topology.hids.push_back({"2-1", "hid:2-1", 0x5C2E, 0x6000, "K1", 65, 65, 0, 0, 0});
    // Added after the foreign device, so the listing has to skip that entry and carry on rather
    // than stop at it.
    topology_.AddAdapter("SER2", 'J', 'K');
    std::vector<std::string> paths;
    EXPECT_EQ(tunnel_.Orv_enumerateDevices(paths), 0);
    EXPECT_EQ(paths, (std::vector<std::string>{"hid:1-1", "hid:1-2"}));
    EXPECT_EQ(hids_.opened.size(), 1u);  // only the session of the fixture: listing opens nothing
}

TEST_F(HidTunnelTest, EnumerationWithoutADeviceSetSaysSo)
{
    topology_.snapshotError = 5;
    StdoutCapture out;
    std::vector<std::string> paths;
    EXPECT_EQ(tunnel_.Orv_enumerateDevices(paths), disk::ORV_NO_DEVICE_SET);
    EXPECT_EQ(out.Text(),
              "ORV_FL_enumerateDevices - Unable to obtain handle for the device information set handle, "
              "GetLastError:  5\n");
}

// The single answer to a data-out exchange is printed, whether or not it is a status.
TEST_F(HidTunnelTest, TheAnswerToADataOutGoesToStandardOutput)
{
    // One dump line covers 16 bytes, so the 64 payload bytes give four lines and then an empty
    // one. In the text column a space stays a space, while 0x7F and everything from 0x80 up
    // becomes a dot.
    const std::string rest = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ; ................\n";
    const struct {
        std::vector<std::uint8_t> answer;
        int result;
        std::string printed;
    } cases[] = {
        {disktest::PayloadReport({'U', 'S', 'B', 'S', 0, 'A', 0x7F, 0x80, 0xE9, ' '}), 0,
         "55 53 42 53 00 41 7F 80 E9 20 00 00 00 00 00 00 ; USBS.A... ......\n" + rest + rest + rest + "\n"},
        {disktest::PayloadReport({'U', 'S', 'B', 'S', 1}), disk::ORV_ERROR,
         "55 53 42 53 01 00 00 00 00 00 00 00 00 00 00 00 ; USBS............\n" + rest + rest + rest + "\n"},
    };
    for (const auto& c : cases) {
        device().answer = {c.answer};
        std::uint8_t data[4] = {0, 0, 0x12, 0};
        unsigned writeLength = sizeof data;
        StdoutCapture out;
        EXPECT_EQ(tunnel_.transact(slot_, {0x40, 0xA4, 0}, data, nullptr, &writeLength), c.result);
        EXPECT_EQ(out.Text(), c.printed);
    }
}

TEST_F(HidTunnelTest, SessionOpensOnlyWhenTheNodeIsStillThatAdapter)
{
    // After a replug the node may belong to another adapter.
    EXPECT_EQ(tunnel_.OpenSession("hid:1-1", "OTHER"), disk::ORV_ERROR);
    EXPECT_EQ(lastError_.Code(), platform::kErrorDeviceNotConnected);
    EXPECT_EQ(tunnel_.OpenSession("hid:1-1", "ser1"), 1);  // serials compare without regard to case
    // The fixture holds the first slot, so this session takes the third and last one and the next
    // open finds no room. Closing slot 1 makes exactly that number available again.
    EXPECT_EQ(tunnel_.OpenSession("hid:1-1", "SER1"), 2);
    EXPECT_EQ(tunnel_.OpenSession("hid:1-1", "SER1"), disk::ORV_INSUFFICIENT_SPACE);
    tunnel_.ORV_FL_closeSession(1);
    EXPECT_EQ(tunnel_.OpenSession("hid:1-1", "SER1"), 1);
}

}  // namespace
