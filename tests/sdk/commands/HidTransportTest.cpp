// The HID command transport over a fake node that answers as a drive: report counts and
// lengths by channel, direction, data length and report length, worked out by hand; the
// header of each mode; the faults a device or its link can show.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/NamedMutex.h"
#include "platform/WinError.h"
#include "sdk/commands/CDeviceIO.h"
#include "sdk/commands/HidExchange.h"
#include "tests/sdk/commands/FakeCommandDevices.h"
#include "tests/sdk/commands/HidCounts.h"
#include "tests/sdk/commands/HidDrive.h"
#include "tests/support/FailingFlock.h"
#include "tests/support/SecretResidue.h"

namespace {

using namespace commandstest;
using std::chrono::milliseconds;

// Its last component, hidraw7, is the name of the mutex and of the lock file that the tests below
// take or spoil.
constexpr const char* kNode = "/dev/hidraw7";
// An FF-group command: FF 06 01 with its other bytes all different, so that misplaced
// bytes show.
constexpr std::uint8_t kTormCdb[12] = {0xFF, 0x06, 0x01, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB};
constexpr std::uint8_t kPmapCdb[12] = {0xF3, 0x01, 0x12, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB};

platform::HidCaps Caps(unsigned reportLength, std::uint16_t page, std::uint16_t usage)
{
    return {reportLength, reportLength, reportLength, page, usage};
}

std::uint32_t LE32(const Report& r, std::size_t at)
{
    // The bytes are promoted to int before the shift, so the top one is cast first: 0x80 or more
    // shifted by 24 would not fit an int. The report must reach at + 3.
    return r[at] | r[at + 1] << 8 | r[at + 2] << 16 | static_cast<std::uint32_t>(r[at + 3]) << 24;
}

// Keeps the low byte of i * 7 + 3: index 36 gives 255 and index 37 wraps to 6. Since 7 is odd the
// values repeat only after 256 bytes, so a shifted or missing report shows.
Report Pattern(std::size_t n)
{
    Report r(n);
    for (std::size_t i = 0; i < n; ++i) r[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return r;
}

// Holds the fake platform with its nodes, call log and manual clock. A test adds a node, hooks a
// HidDrive or its own callback to it, sends, and then judges by the result, the calls and the
// sleeps.
class HidTransportTest : public ::testing::Test {
protected:
    FakeHidNode& Node(const platform::HidCaps& caps)
    {
        FakeHidNode& node = fake_.devices.AddHid(kNode, caps);
        node.strings[4] = "ABC7";  // ready for a sector stream out
        node.strings[6] = "x";
        return node;
    }
    // Builds a CDeviceIO for each call, so no state of that object carries over from one command
    // to the next. The size of data is the length passed on.
    std::uint32_t Send(std::uint8_t mode, const std::uint8_t* cdb, std::uint8_t direction, Report& data,
                       std::uint32_t timeout = 10)
    {
        CDeviceIO io(kNode, static_cast<std::uint32_t>(std::string(kNode).size()));
        io.SetHidMode(mode);
        return io.Send(cdb, direction, data.data(), static_cast<std::uint32_t>(data.size()), timeout);
    }
    int Calls(const std::string& op) const
    {
        int n = 0;
        for (const HidCall& c : fake_.devices.hidCalls) n += c.op == op ? 1 : 0;
        return n;
    }
    std::vector<milliseconds> Sleeps() const { return fake_.clock.Sleeps(); }

    FakeCommandContext fake_;
};

enum class Channel { kFeature, kStream, kVendor };
struct Route {
    const char* name;
    Channel channel;
    std::uint8_t direction;
};
// Eleven routes, each run at seven data lengths and three report lengths: 231 exchanges.
constexpr Route kRoutes[] = {
    {"feature in", Channel::kFeature, kDataIn},         {"feature out", Channel::kFeature, kDataOut},
    {"feature stream in", Channel::kFeature, kStreamIn}, {"consumer in", Channel::kStream, kDataIn},
    {"consumer out", Channel::kStream, kDataOut},        {"consumer stream in", Channel::kStream, kStreamIn},
    {"consumer stream out", Channel::kStream, kStreamOut}, {"vendor in", Channel::kVendor, kDataIn},
    {"vendor out", Channel::kVendor, kDataOut},          {"vendor stream in", Channel::kVendor, kStreamIn},
    {"vendor stream out", Channel::kVendor, kStreamOut},
};

TEST_F(HidTransportTest, EveryChannelDirectionAndLengthMovesItsReportsAndData)
{
    for (const CountsByHand& counts : kCounts) {
        for (std::size_t l = 0; l < counts.lengths.size(); ++l) {
            for (const Route& route : kRoutes) {
                const std::uint32_t length = counts.lengths[l];
                const std::string what = std::string(route.name) + ", report " + std::to_string(counts.reportLength) +
                                         ", length " + std::to_string(length);
                SCOPED_TRACE(what);
                fake_.devices.hid.clear();
                fake_.devices.hidCalls.clear();
                const std::uint16_t usage = route.channel == Channel::kFeature ? 0x13 : 0x01;
                const std::uint16_t page = route.channel == Channel::kVendor ? 0xFF00 : 0x0C;
                FakeHidNode& node = Node(Caps(counts.reportLength, page, usage));
                HidDrive drive(node);
                // Masking off the top bit makes a stream in count as data in.
                const bool in = (route.direction & 0x7F) == kDataIn;
                const bool sectorStream = route.channel == Channel::kStream && route.direction == kStreamIn;
                const bool streamOut = route.channel == Channel::kStream && route.direction == kStreamOut;
                // Twice the longest case, so even the bytes that a sector stream adds after a
                // short length are pattern and not zeros.
                drive.answer = Pattern(2048);
                drive.sectorLayout = sectorStream;
                Report data = in ? Report(length, 0xEE) : Pattern(length);

                ASSERT_EQ(Send(kHidModeTorm, kTormCdb, route.direction, data), 0u);
                ASSERT_EQ(drive.headers.size(), 1u);
                const Report& header = drive.headers[0];
                EXPECT_EQ(header.size(), counts.reportLength);
                EXPECT_EQ(LE32(header, 3), length);
                // Length 1 as a sector stream at 33-byte reports still moves the whole sector, 512
                // / 32 = 16 reports, against 1 report on the other routes.
                const std::uint32_t moved = sectorStream ? counts.perSector[l] : counts.perPayload[l];
                EXPECT_EQ(LE32(header, 7), streamOut ? 0u : moved) << "reports announced";
                EXPECT_EQ(header[15], in ? 1 : 0);
                if (in) {
                    // Filler must not reach the caller: at 64-byte reports the ninth of a sector
                    // carries 512 - 8 * 63 = 8 bytes of data and then padding.
                    EXPECT_EQ(data, Report(drive.answer.begin(), drive.answer.begin() + length));
                } else {
                    EXPECT_EQ(drive.received, data);
                }
                const bool feature = route.channel == Channel::kFeature;
                EXPECT_EQ(Calls("get-feature"), feature && in ? static_cast<int>(moved) : 0);
                EXPECT_EQ(Calls("set-feature"), feature && !in ? static_cast<int>(moved) : 0);
                // Data in reads its reports and the status after them; data out, its status.
                const int statusReads = feature && length != 0 ? 2 : 1;
                // Data in outside the feature channel reads its data here too: 1024 bytes at
                // 64-byte reports on the vendor channel make 17 + 1 = 18 reads. Other cases read
                // statuses alone, two when the feature channel moves data, because the header is
                // answered too.
                EXPECT_EQ(Calls("read"), !feature && in ? static_cast<int>(moved) + 1 : statusReads);
                EXPECT_EQ(Calls("write"), 1 + (!feature && !in ? static_cast<int>(moved) : 0));
                // The node's string 4 is ready from the start, so one poll is enough; with no data
                // there is none.
                EXPECT_EQ(Calls("string"), streamOut && length != 0 ? 1 : 0) << "the ready poll of a stream out";
                EXPECT_EQ(Calls("open"), 1);
                EXPECT_EQ(fake_.devices.openHandles, 0);
            }
        }
    }
}

TEST_F(HidTransportTest, TheHeaderCarriesTheCommandInItsModesLayout)
{
    FakeHidNode& node = Node(Caps(65, 0xFF00, 1));
    HidDrive drive(node);
    Report none;
    ASSERT_EQ(Send(kHidModeTorm, kTormCdb, kNoData, none), 0u);
    // Without data the length, the count and the direction byte stay 0. Bytes 1 and 2 of the
    // command go to bytes 1 and 2 of the header, and its bytes 3 to 11 go to 17 to 25; the leading
    // 0xFF is not sent.
    Report torm(65, 0);
    torm[1] = 0x06;
    torm[2] = 0x01;
    std::copy(std::begin("TORM"), std::begin("TORM") + 4, torm.begin() + 11);
    std::copy(kTormCdb + 3, kTormCdb + 12, torm.begin() + 17);
    EXPECT_EQ(drive.headers.at(0), torm);

    Report page(512, 0);
    ASSERT_EQ(Send(kHidModePmap, kPmapCdb, kDataIn, page), 0u);
    Report pmap(65, 0);
    // The length starts at byte 3: 512 is 0x0200, so byte 3 stays 0 and byte 4 is 2.
    pmap[4] = 0x02;   // 512, little-endian
    pmap[7] = 8;      // reports
    std::copy(std::begin("PMAP"), std::begin("PMAP") + 4, pmap.begin() + 11);
    pmap[15] = 1;
    // PMAP carries all twelve command bytes, 0xF3 included, in bytes 17 to 28, and leaves bytes 1
    // and 2 at 0.
    std::copy(kPmapCdb, kPmapCdb + 12, pmap.begin() + 17);
    EXPECT_EQ(drive.headers.at(1), pmap);
}

// Byte 2 of the first status decides whether there is a data phase. Here it is 0, so that status
// is also the final one and Send has to return without reading another, whatever length the caller
// gave.
TEST_F(HidTransportTest, AStatusWithoutDataOnTheFeatureChannelEndsTheCommand)
{
    FakeHidNode& node = Node(Caps(65, 0x0C, 0x13));
    bool fail = false;
    // Answers each header with one status and no data, in place of a HidDrive, which would
    // announce data for any length above 0 on this channel. fail is captured by reference, so the
    // second command can change the answer.
    node.onWrite = [&](FakeHidNode& n, const Report&) {
        Report status(65, 0);
        status[7] = fail ? 1 : 0;  // byte 2 = 0: no data phase follows
        n.input.push_back(status);
    };
    Report data(512, 0xEE);
    EXPECT_EQ(Send(kHidModeTorm, kTormCdb, kDataIn, data), 0u);
    EXPECT_EQ(data, Report(512, 0xEE)) << "nothing moved";
    EXPECT_EQ(Calls("get-feature"), 0);
    EXPECT_EQ(Calls("read"), 1);
    fail = true;
    EXPECT_EQ(Send(kHidModeTorm, kTormCdb, kDataIn, data), kDeviceFailed) << "byte 7 of that same report decides";
}

// A command with a direction but no bytes, to which the device answers that data follow:
// no data report moves, and the final status decides.
TEST_F(HidTransportTest, AZeroLengthDataCommandOnTheFeatureChannelReadsTheFinalStatus)
{
    FakeHidNode& node = Node(Caps(65, 0x0C, 0x13));
    std::uint8_t finalByte7 = 0;
    node.onWrite = [&](FakeHidNode& n, const Report&) {
        Report status(65, 0);
        // A HidDrive would answer length 0 with a single closing status; two are queued here to
        // make the transport read past a status that promises data.
        status[2] = 1;  // data follow
        n.input.push_back(status);
        status[2] = 0;
        status[7] = finalByte7;
        n.input.push_back(status);
    };
    for (const std::uint8_t direction : {kDataIn, kDataOut}) {
        for (const std::uint8_t byte7 : {0, 1}) {
            SCOPED_TRACE(std::to_string(direction) + ", final status byte 7 = " + std::to_string(byte7));
            fake_.devices.hidCalls.clear();
            node.input.clear();
            finalByte7 = byte7;
            Report none;
            EXPECT_EQ(Send(kHidModeTorm, kTormCdb, direction, none), byte7 == 0 ? 0u : kDeviceFailed);
            EXPECT_EQ(Calls("read"), 2);
            EXPECT_EQ(Calls("get-feature") + Calls("set-feature"), 0);
        }
    }
}

TEST_F(HidTransportTest, RefusalsBeforeTheDeviceIsOpened)
{
    Node(Caps(65, 0xFF00, 1));
    Report data(16);
    struct Row {
        const char* what;
        std::uint8_t mode;
        const std::uint8_t* cdb;
        std::uint32_t expected;
    } rows[] = {
        {"F3 command in TORM mode", kHidModeTorm, kPmapCdb, kHidGroupMismatch},
        {"FF command in PMAP mode", kHidModePmap, kTormCdb, kHidGroupMismatch},
        {"mode 0", 0, kTormCdb, 1},
        {"mode 3", 3, kTormCdb, 1},
    };
    // The group of the command has to match the mode: 0xFF goes with TORM and 0xF3 with PMAP. A
    // mode that is neither gives 1.
    for (const Row& row : rows) EXPECT_EQ(Send(row.mode, row.cdb, kDataIn, data), row.expected) << row.what;
    EXPECT_EQ(Calls("open"), 0);

    CDeviceIO empty("\0", 1);
    empty.SetHidMode(kHidModeTorm);
    EXPECT_EQ(empty.GetKind(), kTargetHidPath);
    EXPECT_EQ(empty.Send(kTormCdb, kDataIn, data.data(), 16, 10), kHidNoPath);
    CDeviceIO letter('H', kNoHandle);
    EXPECT_EQ(letter.ReadStream(kTormCdb, data.data(), 16), 1u) << "streams only to HID targets";
}

TEST_F(HidTransportTest, ReportLengthsThatCannotCarryACommandAreRefused)
{
    // The limits follow from the layouts. Byte 7 of a status needs input reports of 8 bytes. A
    // TORM header ends at byte 25 and needs 26, a PMAP header ends at byte 28 and needs 29. A
    // feature report of 1 byte has room for its ID alone.
    struct Row {
        const char* what;
        platform::HidCaps caps;
        std::uint8_t mode;
    } rows[] = {
        {"input report of 1 byte", {1, 65, 0, 0xFF00, 1}, kHidModeTorm},
        {"input report of 7 bytes: no status byte 7", {7, 65, 0, 0xFF00, 1}, kHidModeTorm},
        {"output of 25 bytes under a TORM header", {65, 25, 0, 0xFF00, 1}, kHidModeTorm},
        {"output of 28 bytes under a PMAP header", {65, 28, 0, 0xFF00, 1}, kHidModePmap},
        {"feature report of 1 byte on the feature channel", {65, 65, 1, 0x0C, 0x13}, kHidModeTorm},
    };
    for (const Row& row : rows) {
        fake_.devices.hidCalls.clear();
        Node(row.caps);
        Report data(64);
        EXPECT_EQ(Send(row.mode, row.mode == kHidModeTorm ? kTormCdb : kPmapCdb, kDataIn, data), kHidBadReportLengths)
            << row.what;
        EXPECT_EQ(Calls("write"), 0) << row.what;
    }
    fake_.devices.hidCalls.clear();
    // Exactly at the limits, 8 and 26. The feature length is 0, which is no obstacle off the
    // feature channel.
    HidDrive drive(Node({8, 26, 0, 0xFF00, 1}));
    Report none;
    EXPECT_EQ(Send(kHidModeTorm, kTormCdb, kNoData, none), 0u) << "the shortest lengths that hold";
}

TEST_F(HidTransportTest, ShortReportsAndAFailedStatus)
{
    struct Row {
        const char* what;
        std::uint8_t direction;
        // What each write reports as sent, in order: {65, 65, 30} passes the header and the first
        // data report and cuts the second.
        std::deque<std::size_t> writes;
        // A status of 10 bytes does hold byte 7 and is still refused: the report has to arrive
        // whole.
        std::size_t cutStatus;  // 0: whole
        std::uint8_t failure;
        std::uint32_t expected;
    } rows[] = {
        {"short header", kDataOut, {20}, 0, 0, kHidShortHeader},
        {"short data report", kDataOut, {65, 65, 30}, 0, 0, kHidShortData},
        {"short status report", kNoData, {}, 10, 0, kHidShortStatus},
        {"status byte 7 set", kDataOut, {}, 0, 1, kDeviceFailed},
    };
    for (const Row& row : rows) {
        fake_.devices.hidCalls.clear();
        FakeHidNode& node = Node(Caps(65, 0xFF00, 1));
        HidDrive drive(node);
        drive.failure = row.failure;
        node.writeLengths = row.writes;
        if (row.cutStatus != 0) {
            node.onWrite = [&](FakeHidNode& n, const Report&) { n.input.push_back(Report(row.cutStatus, 0)); };
        }
        Report data = Pattern(200);
        EXPECT_EQ(Send(kHidModeTorm, kTormCdb, row.direction, data), row.expected) << row.what;
        EXPECT_EQ(Calls("open"), 1) << row.what << ": not sent again";
        EXPECT_EQ(Calls("string"), 1) << row.what << ": the device is told to drop the exchange";
    }
}

TEST_F(HidTransportTest, ABusyDeviceIsTriedSixTimesHalfASecondApart)
{
    FakeHidNode& node = Node(Caps(65, 0xFF00, 1));
    HidDrive drive(node);
    // One error for each try, in order. The last one differs, so the result shows which try it
    // came from.
    node.openErrors = {31, 31, 31, 31, 31, 5};
    Report none;
    EXPECT_EQ(Send(kHidModeTorm, kTormCdb, kNoData, none), 5u) << "the last try's error";
    EXPECT_EQ(Calls("open"), 6);
    // A wait follows each of the six refusals, the last one included: 6 * 500 ms = 3000 ms.
    std::vector<milliseconds> waits(6, milliseconds(500));
    waits.push_back(milliseconds(100));  // the recovery wait at the end
    EXPECT_EQ(Sleeps(), waits) << "3 s of tries on the clock";

    fake_.devices.hidCalls.clear();
    node.openErrors = {31, 31, 31, 31, 31};
    EXPECT_EQ(Send(kHidModeTorm, kTormCdb, kNoData, none), 0u) << "the sixth try opens";
    EXPECT_EQ(Calls("open"), 6);
}

TEST_F(HidTransportTest, ALostReportStartsTheCommandAgainAtMostTenTimes)
{
    FakeHidNode& node = Node(Caps(65, 0xFF00, 1));
    HidDrive drive(node);
    drive.answer = Pattern(512);
    // The first data report of the first attempt is lost; the second attempt goes through.
    int headers = 0;
    // Replaces the drive's callback. Each header queues eight data reports filled with 1 to 8 and
    // a status of zeros, so the 512 bytes begin with 1 and end with 8. Only the first header also
    // sets a read error.
    node.onWrite = [&](FakeHidNode& n, const Report& r) {
        ++headers;
        drive.headers.push_back(r);
        for (int i = 0; i < 8; ++i) n.input.push_back(Report(65, static_cast<std::uint8_t>(i + 1)));
        n.input.push_back(Report(65, 0));
        if (headers == 1) n.readErrors = {121};
    };
    Report data(512, 0);
    EXPECT_EQ(Send(kHidModeTorm, kTormCdb, kDataIn, data), 0u);
    EXPECT_EQ(headers, 2) << "sent again";
    EXPECT_EQ(Calls("open"), 2);
    EXPECT_EQ(data[0], 1) << "the second attempt's reports, not the leftovers of the first";
    EXPECT_EQ(data[511], 8);

    fake_.devices.hidCalls.clear();
    headers = 0;
    // Now no header is answered and each one sets the error anew, so every attempt fails at its
    // first read until the tenth ends the command with that error.
    node.onWrite = [&](FakeHidNode& n, const Report&) {
        ++headers;
        n.readErrors = {121};
    };
    EXPECT_EQ(Send(kHidModeTorm, kTormCdb, kDataIn, data), 121u);
    EXPECT_EQ(headers, 10);
    EXPECT_EQ(Calls("open"), 10);
    EXPECT_EQ(Calls("string"), 10) << "after each failed attempt";
}

TEST_F(HidTransportTest, ALostFinalStatusFailsWithoutSendingAgain)
{
    FakeHidNode& node = Node(Caps(65, 0xFF00, 1));
    HidDrive drive(node);
    // The drive takes the header and all the data and only keeps its status back, so the fault
    // falls after delivery. A timeout there must not lead to a second send.
    drive.silent = true;
    Report data = Pattern(512);
    EXPECT_EQ(Send(kHidModeTorm, kTormCdb, kDataOut, data), platform::kErrorSemTimeout);
    EXPECT_EQ(drive.headers.size(), 1u) << "delivered once";
    EXPECT_EQ(drive.received, data);
    EXPECT_EQ(Calls("open"), 1);
}

TEST_F(HidTransportTest, AStaleReportIsDrainedWhenTheDeviceIsOpened)
{
    FakeHidNode& node = Node(Caps(65, 0xFF00, 1));
    HidDrive drive(node);
    Report stale(65, 0);
    // Byte 7 set would make the command fail if this report were taken for its status. Call 0 is
    // the open, so the drain has to be the very next.
    stale[7] = 1;
    node.input.push_back(stale);  // the status of an exchange long gone
    Report none;
    EXPECT_EQ(Send(kHidModeTorm, kTormCdb, kNoData, none), 0u);
    EXPECT_EQ(fake_.devices.hidCalls.at(1).op, "drain");
}

TEST_F(HidTransportTest, AStreamOutWaitsForTheDeviceAtMostFiveSeconds)
{
    FakeHidNode& node = Node(Caps(65, 0x0C, 0x01));
    HidDrive drive(node);
    node.strings[4] = "ABC6";  // never ready
    Report data = Pattern(1024);
    EXPECT_EQ(Send(kHidModeTorm, kTormCdb, kStreamOut, data), kDeviceFailed);
    EXPECT_TRUE(drive.received.empty());
    const std::vector<milliseconds> sleeps = Sleeps();
    ASSERT_FALSE(sleeps.empty());
    EXPECT_EQ(sleeps.back(), milliseconds(100)) << "the recovery wait";
    const std::vector<milliseconds> polls(sleeps.begin(), sleeps.end() - 1);
    // 20 ms apart, until more than 5 s have passed since the first poll: 5020 ms.
    EXPECT_EQ(polls, std::vector<milliseconds>(251, milliseconds(20)));
}

TEST_F(HidTransportTest, AMutexHeldElsewhereGivesTwoAfterThirtySeconds)
{
    HidDrive drive(Node(Caps(65, 0xFF00, 1)));
    // A clock of its own for the holder, so taking the lock cannot move the clock whose 30 s are
    // measured below.
    platform::ManualClock other;
    auto held = platform::NamedMutex::Acquire(fake_.folder.Path() / "locks", "hidraw7", other, milliseconds(0));
    ASSERT_TRUE(held);
    Report none;
    EXPECT_EQ(Send(kHidModeTorm, kTormCdb, kNoData, none), kHidMutexTimeout);
    EXPECT_EQ(Calls("open"), 0);
    // The manual clock starts at the zero time point, so its reading is the time waited; the
    // bounds allow less than 100 ms over the 30 s.
    EXPECT_GE(fake_.clock.Now() - platform::Clock::TimePoint{}, milliseconds(30000));
    EXPECT_LT(fake_.clock.Now() - platform::Clock::TimePoint{}, milliseconds(30100));
    held.reset();
    EXPECT_EQ(Send(kHidModeTorm, kTormCdb, kNoData, none), 0u);
}

TEST_F(HidTransportTest, AFailedMutexWaitGivesTwoAndAMutexThatCannotBeMadeOne)
{
    HidDrive drive(Node(Caps(65, 0xFF00, 1)));
    Report none;
    {
        const testsupport::ScopedFailingFlock failing;
        EXPECT_EQ(Send(kHidModeTorm, kTormCdb, kNoData, none), kHidMutexTimeout);
    }
    const std::filesystem::path locks = fake_.folder.Path() / "locks";
    std::filesystem::remove_all(locks);
    // A plain file stands where the folder should be, so no lock file can be created in it. That
    // gives a different result from a wait that failed, and again nothing is opened.
    std::ofstream(locks) << "not a folder";
    EXPECT_EQ(Send(kHidModeTorm, kTormCdb, kNoData, none), kHidBadMode);
    EXPECT_EQ(Calls("open"), 0);
}

// The lock folder and its files are the machine's processes' to share: one another user
// made, or a lock file anyone may open (a read-only open is enough to hold a shared lock), is
// refused at once with a line naming it, never waited on for 30 s.
TEST_F(HidTransportTest, ALockFolderOrFileOthersCouldHoldIsRefusedAtOnce)
{
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder away needs root";
    HidDrive drive(Node(Caps(65, 0xFF00, 1)));
    const std::filesystem::path locks = fake_.folder.Path() / "locks";
    const struct {
        const char* name;
        std::function<void()> spoil;
        std::string said;
    } rows[] = {
        {"a folder of another user, open to all",
         [&] {
             std::filesystem::create_directories(locks);
             ASSERT_EQ(::chown(locks.c_str(), 65534, 65534), 0);
             ASSERT_EQ(::chmod(locks.c_str(), 0777), 0);
         },
         "lock folder " + locks.string() + " is refused: folder " + locks.string() + " is owned by uid 65534"},
        {"a lock file others may read",
         [&] {
             std::filesystem::create_directories(locks);
             std::ofstream(locks / "hidraw7") << "";
             // Set by chmod because the mode of a newly made file depends on the umask of the
             // process.
             ASSERT_EQ(::chmod((locks / "hidraw7").c_str(), 0644), 0);
         },
         "lock file " + (locks / "hidraw7").string() + " is readable by group or others"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove_all(locks);
        r.spoil();
        // Held as another user would hold it, by a descriptor opened for reading only.
        const int reader = ::open((locks / "hidraw7").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(reader, 0);
        // A shared lock is enough to keep out an exclusive one, so a transport that went on to
        // wait would use up its 30 s here.
        ASSERT_EQ(::flock(reader, LOCK_SH), 0);
        Report none;
        const auto before = fake_.clock.Now();
        testing::internal::CaptureStderr();
        EXPECT_EQ(Send(kHidModeTorm, kTormCdb, kNoData, none), kHidBadMode);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(r.said), std::string::npos) << said;
        EXPECT_EQ(fake_.clock.Now(), before) << "waited for a lock nobody of ours holds";
        EXPECT_EQ(Calls("open"), 0);
        ::close(reader);
    }
}

TEST_F(HidTransportTest, TheMutexIsHeldThroughTheWholeExchangeRetriesIncluded)
{
    FakeHidNode& node = Node(Caps(65, 0xFF00, 1));
    HidDrive drive(node);
    std::vector<bool> heldDuringWrites;
    // Runs inside the transport's write and tries the mutex with no wait. Failing to get it
    // records true; a lock that was got would be dropped at once.
    node.onWrite = [&](FakeHidNode& n, const Report&) {
        platform::ManualClock other;
        heldDuringWrites.push_back(
            !platform::NamedMutex::Acquire(fake_.folder.Path() / "locks", "hidraw7", other, milliseconds(0)));
        if (heldDuringWrites.size() == 1) {
            n.readErrors = {121};  // the data report is lost: the command goes again
        } else {
            // 64 bytes fit one 65-byte report, so the second attempt needs one data report and one
            // status.
            n.input.push_back(Report(65, 0));
            n.input.push_back(Report(65, 0));
        }
    };
    Report data(64);
    EXPECT_EQ(Send(kHidModeTorm, kTormCdb, kDataIn, data), 0u);
    EXPECT_EQ(heldDuringWrites, (std::vector<bool>{true, true}));
    platform::ManualClock other;
    EXPECT_TRUE(platform::NamedMutex::Acquire(fake_.folder.Path() / "locks", "hidraw7", other, milliseconds(0)))
        << "released at the end";
}

// A password in a command block (FF 64: the hidden-area password in bytes 5-11) is left
// nowhere once the command is done: in no heap block freed on the way, and not in the
// transport's own copy of the block.
TEST_F(HidTransportTest, APasswordOutlivesNoCommand)
{
    // The same seven bytes as at the end of kBlock; the searches look for this run, so the two
    // must be kept alike.
    constexpr std::uint8_t kSecret[7] = {'P', 'w', '#', '5', 'e', 'C', 'r'};
    constexpr std::uint8_t kBlock[12] = {0xFF, 0x64, 0x00, 0x03, 0x00, 'P', 'w', '#', '5', 'e', 'C', 'r'};
    FakeHidNode& node = Node(Caps(65, 0xFF00, 1));
    node.onWrite = [](FakeHidNode& n, const Report&) { n.input.push_back(Report(65, 0)); };
    fake_.devices.AddLetter('G', "sg-g");
    struct Row {
        const char* name;
        std::function<std::uint32_t()> send;
    } rows[] = {
        {"over HID",
         [&] {
             CDeviceIO io(kNode, static_cast<std::uint32_t>(std::string(kNode).size()));
             io.SetHidMode(kHidModeTorm);
             return io.Send(kBlock, kNoData, nullptr, 0, 10);
         }},
        {"by letter", [&] { return CDeviceIO('G', kNoHandle).Send(kBlock, kNoData, nullptr, 0, 10); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake_.devices.scsiCalls.clear();
        std::uint32_t result = 1;
        const auto freed = testsupport::FreedBlocksHolding(kSecret, [&] {
            result = testsupport::BelowPad(row.send);
        });
        // Only the letter row records a SCSI call. The emptiness test comes first because back()
        // needs an element; LeftHolding then looks at the 12 bytes at the address noted in that
        // call.
        const bool leftInCopy = !fake_.devices.scsiCalls.empty() &&
                                testsupport::LeftHolding(fake_.devices.scsiCalls.back().cdbAt, 12, kSecret);
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(freed.value_or(0), 0);
        EXPECT_FALSE(leftInCopy);
    }
    // Without this, a letter command that never reached the platform would leave leftInCopy false
    // with nothing looked at.
    EXPECT_EQ(fake_.devices.scsiCalls.size(), 1u) << "the letter row reached the platform";
}

// The name is what follows the last slash or backslash, whichever comes later, and the whole node
// where there is neither. Processes keep apart only if they work out the same name for a node.
TEST(HidMutexNameTest, TheNodesLastComponent)
{
    EXPECT_EQ(HidMutexName("/dev/hidraw3"), "hidraw3");
    EXPECT_EQ(HidMutexName("\\\\?\\hid#vid_5c2e&pid_e111#7&1f"), "hid#vid_5c2e&pid_e111#7&1f");
    EXPECT_EQ(HidMutexName("a\\b/c"), "c");
    EXPECT_EQ(HidMutexName("emu:hid:1-2"), "emu:hid:1-2");
}

}  // namespace
