// The HID transport against flash drives of an emulator in their HID mode: every channel at
// report lengths of 65, 64 and 33 bytes, with the report counts worked out by hand, checked
// in the headers the drives log and in the reports they move.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/WinError.h"
#include "sdk/commands/CDeviceIO.h"
#include "tests/sdk/commands/EmulatorContext.h"
#include "tests/sdk/commands/HidCounts.h"

namespace {

using namespace commandstest;
using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// The two flags say what the test expects, not what the drive is told: feature selects which log
// lines count the data reports, streams that sector streams have counts of their own. The drive
// gets only usagePage and usage.
struct Channel {
    const char* name;
    const char* usagePage;
    unsigned usage;
    bool feature, streams;
};
constexpr Channel kChannels[] = {
    {"feature", "0x000C", 0x13, true, false},
    {"consumer", "0x000C", 0x01, false, true},
    {"vendor", "0xFF00", 0x01, false, false},
};

// Used both to set up a drive and to find it again, so each pair of channel and report length
// needs its own text, as VDXHfeature65.
std::string SerialOf(const Channel& c, unsigned reportLength)
{
    return std::string("VDXH") + c.name + std::to_string(reportLength);
}

// FF 00 00: a memory read of length bytes at address 8 (its byte 0 is 8).
Bytes MemoryRead(std::uint32_t length)
{
    return {0xFF, 0x00, 0x00, 0x08, 0x00, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8), 0,
            0, 0x02, 0xA2, 0x00};
}

// FF 05 01 / FF 06 01: sectors of the hidden area (0xFF) from lba, count in bytes 8-11.
Bytes Sectors(std::uint8_t op, std::uint8_t lba, std::uint8_t count)
{
    return {0xFF, op, 0x01, 0xFF, lba, 0, 0, 0, count, 0, 0, 0};
}

// Two lower-case digits a byte, the form in which the log shows a command: MemoryRead(63) gives
// ff000008003f00000002a200.
std::string Hex(const Bytes& b)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (const std::uint8_t x : b) {
        s += digits[x >> 4];
        s += digits[x & 15];
    }
    return s;
}

// Starts nine drives, three channels at three report lengths, and sends each command through a
// CDeviceIO of its own.
class HidFlashTest : public EmulatorContextTest {
protected:
    void SetUp() override
    {
        json drives = json::array();
        for (const CountsByHand& counts : kCounts) {
            for (const Channel& c : kChannels) {
                // One length for all three report kinds, so that the hand-worked counts hold
                // whichever kind carries the data.
                const unsigned r = counts.reportLength;
                drives.push_back({{"serial", SerialOf(c, r)},
                                  {"productId", "0x5104"},
                                  {"family", "flash"},
                                  {"model", {{"commandSet", "ff03"}, {"mode", "hid"}}},
                                  {"luns", json::array({{{"type", "disk"}, {"sectors", 2048}}})},
                                  {"hid",
                                   {{"inputReportLength", r},
                                    {"outputReportLength", r},
                                    {"featureReportLength", r},
                                    {"usagePage", c.usagePage},
                                    {"usage", c.usage}}}});
            }
        }
        StartOn(json{{"drives", drives}});
    }

    // Gives an empty string for a serial the snapshot does not list; the test asserts on that
    // before it sends.
    std::string NodeOf(const std::string& serial)
    {
        const platform::Topology t = Snapshot();
        for (const auto& h : t.hids) {
            if (h.serial == serial) return h.node;
        }
        return "";
    }

    // One command; the drive's log lines of it.
    std::uint32_t Send(const std::string& node, const Bytes& cdb, std::uint8_t direction, Bytes& data,
                       std::vector<std::string>& log)
    {
        // Empties the log first, so that what is read after the command holds its lines alone.
        emu_->CommandLog(true);
        CDeviceIO io(node.c_str(), static_cast<std::uint32_t>(node.size()));
        io.SetHidMode(kHidModeTorm);
        const std::uint32_t result =
            io.Send(cdb.data(), direction, data.data(), static_cast<std::uint32_t>(data.size()), 20);
        log = emu_->CommandLog();
        return result;
    }
};

int Count(const std::vector<std::string>& log, const std::string& what)
{
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.find(what) != std::string::npos; }));
}

// The first header in the log; with none the result is empty, and the searches in it then fail the
// test instead of stopping it.
std::string HeaderLine(const std::vector<std::string>& log)
{
    for (const std::string& l : log) {
        if (l.find("hid.write TORM") != std::string::npos) return l;
    }
    return "";
}

TEST_F(HidFlashTest, EveryChannelAndReportLengthCarriesItsCommands)
{
    for (const CountsByHand& counts : kCounts) {
        for (const Channel& c : kChannels) {
            const std::string serial = SerialOf(c, counts.reportLength);
            SCOPED_TRACE(serial);
            const std::string node = NodeOf(serial);
            ASSERT_FALSE(node.empty());
            std::vector<std::string> log;

            // Data in of 1, payload - 1, payload, payload + 1 and 512 bytes.
            for (std::size_t l = 1; l <= 5; ++l) {
                const std::uint32_t length = counts.lengths[l];
                SCOPED_TRACE("memory read of " + std::to_string(length));
                // Filled with 0xEE so that the 8 expected at the front must have come from the
                // drive.
                Bytes data(length, 0xEE);
                ASSERT_EQ(Send(node, MemoryRead(length), kDataIn, data, log), 0u);
                EXPECT_EQ(data[0], 8) << "the block at address 8";
                const std::string header = HeaderLine(log);
                EXPECT_NE(header.find(Hex(MemoryRead(length))), std::string::npos) << header;
                // The spaces around the count matter: without them x1 would also be found in x16.
                EXPECT_NE(header.find(" x" + std::to_string(counts.perPayload[l]) + " "), std::string::npos) << header;
                const int moved = static_cast<int>(counts.perPayload[l]);
                EXPECT_EQ(Count(log, "hid.get-feature"), c.feature ? moved : 0);
                // The feature channel reads two statuses, one after the header and one after the
                // data. The other channels read the data and one status: 512 bytes in 65-byte
                // reports take 8 + 1 = 9 reads.
                EXPECT_EQ(Count(log, "hid.read"), c.feature ? 2 : moved + 1);
            }

            // A sector out and back.
            Bytes sector(512);
            // Only the low byte is kept. Adding the report length gives each report size data of
            // its own, and steps of 5 make a shifted report visible.
            for (std::size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<std::uint8_t>(i * 5 + counts.reportLength);
            ASSERT_EQ(Send(node, Sectors(0x05, 1, 0), kDataOut, sector, log), 0u);
            EXPECT_NE(HeaderLine(log).find(" x" + std::to_string(counts.perPayload[5]) + " "), std::string::npos);
            // The longer text hid.write data leaves out the header, which is an hid.write too.
            EXPECT_EQ(Count(log, c.feature ? "hid.set-feature" : "hid.write data"), static_cast<int>(counts.perPayload[5]));
            Bytes back(512, 0);
            ASSERT_EQ(Send(node, Sectors(0x06, 1, 0), kDataIn, back, log), 0u);
            EXPECT_EQ(back, sector);

            // Two sectors as streams: sector streams on the consumer channel only.
            Bytes two(1024);
            for (std::size_t i = 0; i < two.size(); ++i) two[i] = static_cast<std::uint8_t>(i * 3 + 1);
            ASSERT_EQ(Send(node, Sectors(0x05, 4, 2), kStreamOut, two, log), 0u);
            // A stream out on the consumer channel announces 0 reports though data follow; the
            // other channels announce 16, 17 or 32 for 1024 bytes.
            const std::uint32_t outCount = c.streams ? 0 : counts.perPayload[6];
            EXPECT_NE(HeaderLine(log).find(" x" + std::to_string(outCount) + " "), std::string::npos) << HeaderLine(log);
            Bytes twoBack(1024, 0);
            ASSERT_EQ(Send(node, Sectors(0x06, 4, 2), kStreamIn, twoBack, log), 0u);
            // The two layouts differ only at 64-byte reports: 63 bytes of payload need 9 reports
            // for each sector, 18 in all, while 1024 bytes in one run need 17.
            const std::uint32_t inCount = c.streams ? counts.perSector[6] : counts.perPayload[6];
            EXPECT_NE(HeaderLine(log).find(" x" + std::to_string(inCount) + " "), std::string::npos) << HeaderLine(log);
            if (!c.feature) {
                EXPECT_EQ(Count(log, "hid.read"), static_cast<int>(inCount) + 1);
            }
            EXPECT_EQ(twoBack, two);

            // No data.
            Bytes none;
            const Bytes clear = {0xFF, 0x07, 0x01, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
            EXPECT_EQ(Send(node, clear, kNoData, none, log), 0u);
            EXPECT_NE(HeaderLine(log).find(" x0 "), std::string::npos) << HeaderLine(log);
        }
    }
}

}  // namespace

namespace {

constexpr const char* kFaulty = "VDXHFAULT1";

// Two drives: one to arm faults on and one whose input reports are too short. Send goes to the
// first unless a node is named.
class HidFlashFaultsTest : public EmulatorContextTest {
protected:
    void SetUp() override
    {
        json tiny = {{"serial", "VDXHTINY1"},
                     {"productId", "0x5104"},
                     {"family", "flash"},
                     {"model", {{"commandSet", "ff03"}, {"mode", "hid"}}},
                     {"luns", json::array({{{"type", "disk"}, {"sectors", 2048}}})},
                     {"hid", {{"inputReportLength", 4}, {"usagePage", "0x000C"}, {"usage", 1}}}};
        json faulty = tiny;
        faulty["serial"] = kFaulty;
        // Replaces the whole hid object, so the 4-byte input length copied from tiny is gone.
        faulty["hid"] = {{"usagePage", "0x000C"}, {"usage", 1}};
        StartOn(json{{"drives", {faulty, tiny}}});
        for (const auto& h : Snapshot().hids) (h.serial == kFaulty ? node_ : tinyNode_) = h.node;
        ASSERT_FALSE(node_.empty());
        ASSERT_FALSE(tinyNode_.empty());
    }
    std::uint32_t Send(const Bytes& cdb, std::uint8_t direction, Bytes& data, const std::string& node = "")
    {
        const std::string& target = node.empty() ? node_ : node;
        CDeviceIO io(target.c_str(), static_cast<std::uint32_t>(target.size()));
        io.SetHidMode(kHidModeTorm);
        return io.Send(cdb.data(), direction, data.data(), static_cast<std::uint32_t>(data.size()), 20);
    }
    // Reading empties the log, so each call counts the headers sent since the last such read.
    int Headers() { return Count(emu_->CommandLog(true), "hid.write TORM"); }

    std::string node_, tinyNode_;
};

TEST_F(HidFlashFaultsTest, ShortReportsARefusalAndATooShortReportLength)
{
    Bytes sector(512, 0x11), none;
    ASSERT_TRUE(emu_->Arm(emutest::Fault(kFaulty, "hid:write", "short").Length(20)));
    EXPECT_EQ(Send(Sectors(0x05, 1, 0), kDataOut, sector), kHidShortHeader);
    // Six bytes end at byte 5, so byte 7, which holds the result, is not there.
    ASSERT_TRUE(emu_->Arm(emutest::Fault(kFaulty, "hid:read", "short").Length(6)));
    EXPECT_EQ(Send(MemoryRead(8), kDataIn, sector), kHidShortStatus);
    ASSERT_TRUE(emu_->Arm({kFaulty, "cmd:ff0701", "refuse"}));
    EXPECT_EQ(Send({0xFF, 0x07, 0x01, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}, kNoData, none), kDeviceFailed);
    // Drops the lines of the faulty drive's commands, so that the 0 below speaks of the tiny drive
    // alone.
    emu_->CommandLog(true);
    EXPECT_EQ(Send(MemoryRead(8), kDataIn, sector, tinyNode_), kHidBadReportLengths);
    EXPECT_EQ(Count(emu_->CommandLog(), "hid.write"), 0) << "input reports of 4 bytes hold no status byte 7";
}

TEST_F(HidFlashFaultsTest, ALostDataReportSendsTheCommandAgainALostFinalStatusDoesNot)
{
    Bytes data(512, 0);
    emu_->CommandLog(true);
    // The first read of a data-in command is for a data report, so the drop hits the data phase
    // and the command may be repeated.
    ASSERT_TRUE(emu_->Arm({kFaulty, "hid:read", "drop"}));
    EXPECT_EQ(Send(MemoryRead(512), kDataIn, data), 0u);
    EXPECT_EQ(data[0], 8);
    const auto log = emu_->CommandLog(true);
    EXPECT_EQ(Count(log, "hid.write TORM"), 2) << "sent again";
    EXPECT_EQ(Count(log, "hid.string index 6"), 1) << "after telling the drive to drop the first";

    Bytes sector(512, 0x22);
    // A data-out command reads input only for its status, so the same fault now hits the last
    // step, when the sector has already been delivered.
    ASSERT_TRUE(emu_->Arm({kFaulty, "hid:read", "drop"}));
    EXPECT_EQ(Send(Sectors(0x05, 3, 0), kDataOut, sector), platform::kErrorSemTimeout);
    EXPECT_EQ(Headers(), 1) << "delivered once";
    Bytes back(512, 0);
    ASSERT_EQ(Send(Sectors(0x06, 3, 0), kDataIn, back), 0u);
    EXPECT_EQ(back, sector) << "the write itself went through";
}

TEST_F(HidFlashFaultsTest, AStalledStreamFailsAfterFiveSeconds)
{
    ASSERT_TRUE(emu_->Arm({kFaulty, "hid:string", "stream-stall", 0}));
    Bytes two(1024, 0x33);
    EXPECT_EQ(Send(Sectors(0x05, 4, 2), kStreamOut, two), kDeviceFailed);
    const auto sleeps = clock_.Sleeps();
    // Counts only the 20 ms waits. After 250 of them exactly 5000 ms have passed, which is not yet
    // more than 5 s, so one more follows.
    const auto polls = std::count(sleeps.begin(), sleeps.end(), std::chrono::milliseconds(20));
    EXPECT_EQ(polls, 251) << "polled 20 ms apart until more than 5 s had passed";
}

}  // namespace
