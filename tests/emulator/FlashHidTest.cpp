// The flash firmware over HID: headers of both tags, the three channels with their report
// counts, sector streams, status reports, the knock into HID mode, strings 4 and 6, and
// the faults of the HID side.
#include <algorithm>

#include "platform/WinError.h"
#include "platform/emulated/WireFrames.h"
#include "tests/emulator/FlashHid.h"

namespace emutest {
namespace {

// Plays the host against emulated flash drives over HID and checks how commands, data and status
// are cut into reports. FlashHid starts a bank with a drive for each pairing of channel and report
// length; its In and Out write a header, move the data and read the status, and the tests compare
// bytes and report counts. Usage 0x13 marks the channel where data goes through feature reports
// and an early status comes before it. The later fixtures use drives that start in storage mode,
// to check the knock into HID mode and the busy window.
struct Channel {
    const char* name;
    std::uint16_t usagePage, usage;
};
// The streams and plain channels share usage 0x01 and differ in their usage page. That is why In
// and Out can test the usage for the feature channel but leave the stream form to the caller's
// arguments.
constexpr Channel kFeature{"feature", 0x0C, 0x13}, kStreams{"streams", 0x0C, 0x01}, kPlain{"plain", 0xFF00, 0x01};
// These lengths include the report ID byte, so the payloads are 64, 63 and 32. A 512-byte sector
// then takes 8, 9 or 16 reports, and with 63 the ninth carries just 8 bytes of it.
constexpr unsigned kReportLengths[] = {65, 64, 33};

// Since i * 7 alone repeats after 256 bytes, i >> 8 is added to make neighbouring blocks differ:
// with salt 1, byte 0 is 1 and byte 256 is 2. Swapped or repeated sectors therefore fail a
// comparison, and the salt tells one write's data from another's.
Bytes Pattern(std::size_t n, unsigned salt)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + salt + (i >> 8));
    return b;
}

// The bank and the tests both build the serial here, such as "HID-plain-65", so a test finds its
// drive without a lookup table.
std::string SerialOf(const Channel& c, unsigned length)
{
    return std::string("HID-") + c.name + "-" + std::to_string(length);
}

// One FF03 drive in HID mode per channel and report length, with a memory block to read.
nlohmann::json ChannelBank()
{
    nlohmann::json drives = nlohmann::json::array();
    for (const Channel& c : {kFeature, kStreams, kPlain}) {
        for (const unsigned length : kReportLengths) {
            // The memory at "8" is Pattern(2048, 1), which the read test builds again to compare.
            // The 64 hidden sectors must hold the largest write in these tests, 40 sectors from
            // sector 0.
            drives.push_back({{"serial", SerialOf(c, length)},
                              {"productId", "0x5104"},
                              {"family", "flash"},
                              {"luns", {{{"type", "disk"}, {"sectors", 256}}}},
                              {"hid", {{"inputReportLength", length}, {"outputReportLength", length},
                                       {"featureReportLength", length}, {"usagePage", c.usagePage},
                                       {"usage", c.usage}}},
                              {"model", {{"commandSet", "ff03"}, {"mode", "hid"}, {"hiddenSectors", 64},
                                         {"memory", {{"8", Lower(Pattern(2048, 1))}}}}}});
        }
    }
    return {{"drives", drives}};
}

// Rounds the division up: 512 bytes at 63 a report give 574 / 63, which is 9. The divisor must not
// be 0, and n + d - 1 must fit in 32 bits.
std::uint32_t Ceil(std::uint32_t n, std::uint32_t d)
{
    return (n + d - 1) / d;
}

class FlashHid : public FlashFixture {
protected:
    void SetUp() override { StartOn(EmulatorProcess::Options::WithBank(ChannelBank())); }

    HidPeer Open(const std::string& serial)
    {
        const auto t = Snapshot();
        const auto* hid = FindHid(t, serial);
        // EXPECT is used here because ASSERT needs a function returning void. A drive that is not
        // found is recorded as a failure, and the peer returned then holds no device.
        EXPECT_TRUE(hid) << serial;
        int error = 0;
        auto device = hid ? devices_->Hid().Open(hid->node, &error) : nullptr;
        EXPECT_TRUE(device) << error;
        return HidPeer(std::move(device));
    }

    // A data-in command as the host runs it on the channel: the data that came and the
    // number of input reports read; nothing when a status said it failed.
    std::optional<Bytes> In(HidPeer& peer, const Channel& c, const Bytes& cdb, std::uint32_t length,
                            std::uint32_t reports, std::size_t* read = nullptr)
    {
        const unsigned r = peer.Caps().inputReportLength;
        // The header goes out as an output report on each channel, the feature channel included,
        // so it is sized by the output report length.
        EXPECT_EQ(peer.Write(HidHeader("TORM", cdb, length, reports, true, peer.Caps().outputReportLength)), 0);
        Bytes data;
        std::size_t count = 0;
        if (c.usage == 0x13) {
            const Bytes status = peer.Read();
            ++count;
            // The early status decides whether data follows: byte 7 nonzero means refused, byte 2
            // zero means no data is waiting. Returning here avoids asking for feature reports the
            // drive did not prepare, and leaves *read unset.
            if (status.size() < 8 || status[7] != 0 || status[2] == 0) return std::nullopt;
            for (std::uint32_t i = 0; i < reports; ++i) {
                Bytes f(peer.Caps().featureReportLength, 0);
                EXPECT_EQ(peer.Device().GetFeature(f), 0);
                data.insert(data.end(), f.begin() + 1, f.end());
            }
        } else {
            // Here a refusal is not known until the end. A refused data-in command still sends its
            // announced number of reports, so the whole count is read before the status is looked
            // at.
            for (std::uint32_t i = 0; i < reports; ++i) {
                const Bytes report = peer.Read();
                ++count;
                data.insert(data.end(), report.begin() + 1, report.end());
            }
        }
        const Bytes status = peer.Read();
        if (read) *read = count + (status.empty() ? 0 : 1);
        EXPECT_EQ(status.size(), r);
        if (status.size() < 8 || status[7] != 0) return std::nullopt;
        // A spare report left in the queue would be taken for the first data of the next command,
        // so the check covers the framing as well as the count.
        EXPECT_TRUE(peer.Read().empty()) << "nothing after the status";
        return data;
    }

    // A data-out command: false when the status says it failed, or it came too early.
    bool Out(HidPeer& peer, const Channel& c, const Bytes& cdb, const Bytes& data, bool stream = false)
    {
        // The size of a data report follows the channel, while the header stays an output report.
        // A stream announces 0 reports and leaves the drive to go by the byte length.
        const unsigned o = c.usage == 0x13 ? peer.Caps().featureReportLength : peer.Caps().outputReportLength;
        const std::uint32_t reports = stream ? 0 : Ceil(static_cast<std::uint32_t>(data.size()), o - 1);
        EXPECT_EQ(peer.Write(HidHeader("TORM", cdb, static_cast<std::uint32_t>(data.size()), reports, false,
                                       peer.Caps().outputReportLength)),
                  0);
        if (c.usage == 0x13) {
            const Bytes status = peer.Read();
            // Byte 2 of the early status must be nonzero before data may follow. When it is zero
            // the command is over, and no second status is read.
            if (status.size() < 8 || status[2] == 0) return false;
            for (std::size_t at = 0; at < data.size(); at += o - 1) {
                Bytes f(o, 0);
                std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), std::min<std::size_t>(o - 1, data.size() - at),
                            f.begin() + 1);
                EXPECT_EQ(peer.Device().SetFeature(f), 0);
            }
        } else {
            if (stream) {
                EXPECT_EQ(peer.String(4).substr(3, 1), "7") << "ready for the stream";
            }
            const std::size_t payload = peer.Caps().outputReportLength - 1;
            // The data is packed without regard to sector borders, for a stream as well: 1024
            // bytes at 63 fill 16 reports and put 16 bytes in a 17th. The read before each report
            // catches a status sent before the data is complete, which is why WriteData() is not
            // used.
            for (std::size_t at = 0; at < data.size(); at += payload) {
                EXPECT_TRUE(peer.Read().empty()) << "no status before the last data report";
                Bytes r(peer.Caps().outputReportLength, 0);
                std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), std::min(payload, data.size() - at),
                            r.begin() + 1);
                peer.Write(r);
            }
        }
        const Bytes status = peer.Read();
        return status.size() >= 8 && status[7] == 0;
    }
};

TEST_F(FlashHid, ReadsCountTheirReportsByChannelAndReportLength)
{
    const Bytes block = Pattern(2048, 1);
    for (const Channel& c : {kFeature, kStreams, kPlain}) {
        for (const unsigned length : kReportLengths) {
            SCOPED_TRACE(SerialOf(c, length));
            HidPeer peer = Open(SerialOf(c, length));
            const std::uint32_t payload = length - 1;
            // The sizes sit on both sides of a report border: with a payload of 64, the sizes 63
            // and 64 take one report and 65 takes two.
            for (const std::uint32_t n : {1u, payload - 1, payload, payload + 1, 512u, 1024u}) {
                SCOPED_TRACE(n);
                // Memory read of n bytes at address 8 (length LE32 at 5-8, mark A2 at 10).
                Bytes cdb = Cdb("ff 00 00 08 00 00 00 00 00 02 a2");
                for (int i = 0; i < 4; ++i) cdb[5 + i] = static_cast<std::uint8_t>(n >> (8 * i));
                std::size_t read = 0;
                const auto data = In(peer, c, cdb, n, Ceil(n, payload), &read);
                ASSERT_TRUE(data);
                // In() returns whole report payloads with their padding, so 65 bytes asked for
                // come back as 128. The comparison stops at n for that reason.
                ASSERT_GE(data->size(), n);
                EXPECT_TRUE(std::equal(block.begin(), block.begin() + n, data->begin()));
                // On the feature channel the data is not among the input reports, so the count is
                // 2 for any size: the early and the final status. Elsewhere it is the data reports
                // plus one status.
                EXPECT_EQ(read, c.usage == 0x13 ? 2u : Ceil(n, payload) + 1u);
            }
            // No data: the status alone; on the feature channel its byte 2 says so.
            ASSERT_EQ(peer.Write(HidHeader("TORM", Cdb("ff 00 01 00"), 0, 0, false, length)), 0);
            const Bytes status = peer.Read();
            ASSERT_EQ(status.size(), length);
            EXPECT_EQ(status[2], 0);
            // Byte 2 is zero for a refused command too, so byte 7 is what tells "done, without
            // data" from a refusal.
            EXPECT_EQ(status[7], 0);
            EXPECT_TRUE(peer.Read().empty());
        }
    }
}

TEST_F(FlashHid, SectorStreamsStartEachSectorInANewReport)
{
    const Bytes sectors = Pattern(1024, 9);
    const Bytes write = Cdb("ff 05 01 ff 04 00 00 00 02 00 00 00");  // hidden sectors 4-5
    const Bytes read = Cdb("ff 06 01 ff 04 00 00 00 02 00 00 00");
    for (const unsigned length : kReportLengths) {
        SCOPED_TRACE(length);
        HidPeer peer = Open(SerialOf(kStreams, length));
        ASSERT_TRUE(Out(peer, kStreams, write, sectors, true)) << "stream out: no report count";
        // The count is rounded up for one sector and then doubled. With a payload of 63 that is 2
        // x 9 = 18, where rounding 1024 bytes in one go would give 17.
        const std::uint32_t perSector = Ceil(512, length - 1);
        std::size_t count = 0;
        const auto data = In(peer, kStreams, read, 1024, 2 * perSector, &count);
        ASSERT_TRUE(data);
        EXPECT_EQ(count, 2 * perSector + 1);
        // Sector by sector: each fills perSector reports, the last one partly.
        Bytes unpacked;
        for (int s = 0; s < 2; ++s) {
            // Each sector starts at a report border, so the step is the padded size. With a
            // payload of 63 the second sector begins at 9 x 63 = 567, after 55 bytes of filler.
            const auto from = data->begin() + static_cast<std::ptrdiff_t>(s * perSector * (length - 1));
            unpacked.insert(unpacked.end(), from, from + 512);
        }
        EXPECT_EQ(unpacked, sectors);
    }
    // With 64-byte reports 1024 bytes stream in as 2 x 9 announced reports, 19 read; the
    // plain channel counts 17 and refuses 18.
    HidPeer streams = Open(SerialOf(kStreams, 64));
    std::size_t count = 0;
    ASSERT_TRUE(In(streams, kStreams, read, 1024, 18, &count));
    EXPECT_EQ(count, 19u);
    HidPeer plain = Open(SerialOf(kPlain, 64));
    ASSERT_TRUE(Out(plain, kPlain, write, sectors));
    EXPECT_FALSE(In(plain, kPlain, read, 1024, 18));
    const auto whole = In(plain, kPlain, read, 1024, 17);
    ASSERT_TRUE(whole);
    // The 17 reports carry 17 x 63 = 1071 bytes, so the 47 bytes of padding are cut off before
    // comparing.
    EXPECT_EQ(Bytes(whole->begin(), whole->begin() + 1024), sectors);
}

TEST_F(FlashHid, WritesTakeTheirReportsOnEachChannel)
{
    for (const Channel& c : {kFeature, kStreams, kPlain}) {
        for (const unsigned length : kReportLengths) {
            SCOPED_TRACE(SerialOf(c, length));
            HidPeer peer = Open(SerialOf(c, length));
            for (const std::uint32_t count : {1u, 2u}) {
                // The salt changes with the count, so what the one-sector round left in the sector
                // cannot pass for the two-sector data.
                const Bytes data = Pattern(512 * count, length + count);
                Bytes cdb = Cdb("ff 05 01 ff 10 00 00 00");
                // A count of 0 stands for one sector, and the one-sector round uses that form. The
                // read below copies the byte, so both directions are checked with it.
                cdb[8] = static_cast<std::uint8_t>(count == 1 ? 0 : count);
                ASSERT_TRUE(Out(peer, c, cdb, data));
                Bytes back = cdb;
                back[1] = 0x06;
                // The report count here is rounded over the whole length, on the streams channel
                // too. Two sectors at 63 bytes are announced as 17 reports and must come back
                // without gaps, unlike the sector-wise 18 of the test above.
                const auto got = In(peer, c, back, 512 * count, Ceil(512 * count, length - 1));
                ASSERT_TRUE(got);
                EXPECT_EQ(Bytes(got->begin(), got->begin() + 512 * count), data);
            }
        }
    }
}

TEST_F(FlashHid, RefusalsFailTheStatusAndKeepTheFraming)
{
    const Bytes unknown = Cdb("ff 99 01");
    for (const Channel& c : {kFeature, kPlain}) {
        SCOPED_TRACE(c.name);
        HidPeer peer = Open(SerialOf(c, 65));
        // An unknown command with data out: on the feature channel refused at once (byte
        // 2 = 0), elsewhere after its reports.
        ASSERT_EQ(peer.Write(HidHeader("TORM", unknown, 100, 2, false, 65)), 0);
        // The two announced reports must still be taken before the refusal is told. Otherwise the
        // drive would read the first data report as a new header.
        if (c.usage != 0x13) {
            EXPECT_TRUE(peer.Read().empty());
            peer.WriteData(Pattern(100, 3));
        }
        Bytes status = peer.Read();
        ASSERT_EQ(status.size(), 65u);
        EXPECT_EQ(status[2], 0);
        EXPECT_EQ(status[7], 5) << "ILLEGAL REQUEST";
        // The other family's tag, a wrong report count, a header too short for its tag.
        Bytes cut = HidHeader("TORM", Cdb("ff 00 01"), 0, 0, false, 65);
        // HidHeader() puts CDB bytes 3-11 at offsets 17-25, so a TORM header needs 26 bytes; 25
        // cuts off the last CDB byte.
        cut.resize(25);
        const Bytes refused[] = {HidHeader("PMAP", Cdb("f3 00 82 49 4e 46 4f"), 512, 8, true, 65),
                                 HidHeader("TORM", Cdb("ff 02 01"), 512, 9, true, 65), cut};
        for (const Bytes& header : refused) {
            ASSERT_EQ(peer.Write(header), 0);
            // Works out how many filler reports come before the failing status. They are expected
            // for a full-length data-in header off the feature channel, as many as it announced: 8
            // for the PMAP header and 9 for the wrong count. Byte 7 is the low byte of that count,
            // enough for such small numbers. The cut header gets its status at once.
            const std::size_t fillers = c.usage != 0x13 && header.size() == 65 && header[15] == 1 ? header[7] : 0;
            for (std::size_t i = 0; i < fillers; ++i) peer.Read();
            status = peer.Read();
            ASSERT_EQ(status.size(), 65u);
            EXPECT_NE(status[7], 0);
            EXPECT_TRUE(peer.Read().empty());
        }
        EXPECT_TRUE(In(peer, c, Cdb("ff 02 01"), 512, 8)) << "the next command goes through";
    }
}

TEST_F(FlashHid, TheLogShowsHeadersAsTheyCameWithPasswordsMasked)
{
    const std::string serial = SerialOf(kPlain, 65);
    HidPeer peer = Open(serial);
    TakeLog();
    // FF 62 page 5 with the password "SECRET!" in bytes 5-11, and its 512 bytes.
    ASSERT_EQ(peer.Write(HidHeader("TORM", Cdb("ff 62 00 05 00 53 45 43 52 45 54 21"), 512, 8, false, 65)), 0);
    peer.WriteData(Bytes(512, 0x5A));
    peer.Read();
    const auto log = TakeLog();
    // One header and eight data reports make nine entries. Reading the status may add more, so the
    // size is a lower bound.
    ASSERT_GE(log.size(), 9u);
    EXPECT_EQ(log[0].rfind(serial + " hid.write TORM ff62000500************** out 512 x8 -> 0", 0), 0u) << log[0];
    for (std::size_t i = 1; i < 9; ++i) EXPECT_EQ(log[i].rfind(serial + " hid.write data -> 0", 0), 0u) << log[i];
    for (const auto& line : log) {
        // 53 45 43 is "SEC", the start of the password, and 5a5a would be the payload; neither may
        // turn up in any entry, whatever its kind.
        EXPECT_EQ(line.find("534543"), std::string::npos) << line;
        EXPECT_EQ(line.find("5a5a"), std::string::npos) << line;
    }
}

TEST_F(FlashHid, String6ForgetsAHalfDoneCommand)
{
    HidPeer peer = Open(SerialOf(kPlain, 65));
    ASSERT_EQ(peer.Write(HidHeader("TORM", Cdb("ff 05 01 ff 00 00 00 00 02"), 1024, 16, false, 65)), 0);
    peer.WriteData(Pattern(64 * 5, 1));  // five of sixteen reports
    EXPECT_FALSE(peer.String(6).empty());
    // Had the half-done write still been pending, this header would have been swallowed as its
    // sixth data report and no answer to it would come.
    EXPECT_TRUE(In(peer, kPlain, Cdb("ff 02 01"), 512, 8)) << "a header again, not a data report";
}

TEST_F(FlashHid, FaultsOfTheHidSide)
{
    const std::string serial = SerialOf(kStreams, 65);
    HidPeer peer = Open(serial);
    // A short write takes part of the report; it reaches nothing.
    ASSERT_TRUE(emu_->Arm(Fault(serial, "hid:write", "short").Length(20)));
    std::size_t written = 0;
    // The write reports success although 20 of the 65 bytes went out, so the code alone does not
    // show the loss; a host has to compare the written length.
    EXPECT_EQ(peer.Write(HidHeader("TORM", Cdb("ff 00 01"), 0, 0, false, 65), &written), 0);
    EXPECT_EQ(written, 20u);
    EXPECT_TRUE(peer.Read().empty());
    // "refuse" on a command: its status fails.
    ASSERT_TRUE(emu_->Arm({serial, "cmd:ff0201", "refuse"}));
    // The fault is used up by one command, so the same command sent again directly afterwards
    // succeeds.
    EXPECT_FALSE(In(peer, kStreams, Cdb("ff 02 01"), 512, 8));
    EXPECT_TRUE(In(peer, kStreams, Cdb("ff 02 01"), 512, 8));
    // "stream-stall": string 4 does not say ready while it holds.
    ASSERT_TRUE(emu_->Arm({serial, "hid:string", "stream-stall", 2}));
    EXPECT_EQ(peer.String(4).substr(3, 1), "0");
    EXPECT_EQ(peer.String(4).substr(3, 1), "0");
    EXPECT_EQ(peer.String(4).substr(3, 1), "7");
}

// Reports written as one run stop where writing them one by one stops, with what that
// one told, and nothing after it reaches the drive; the run is longer than one request.
TEST_F(FlashHid, ARunOfReportsStopsWhereSingleWritesStop)
{
    const std::string serial = SerialOf(kPlain, 65);
    constexpr std::size_t kReports = platform::emulated::kMaxReportsPerWrite + 64;
    const Bytes data = Pattern(kReports * 64, 5);
    std::vector<Bytes> reports;
    for (std::size_t at = 0; at < data.size(); at += 64) {
        Bytes r(65, 0);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), 64, r.begin() + 1);
        reports.push_back(std::move(r));
    }
    // The spans point into the vectors held by reports, so reports must stay unchanged for as long
    // as run is used.
    const std::vector<std::span<const std::uint8_t>> run(reports.begin(), reports.end());
    // The count byte 0x28 is 40 sectors, 20480 bytes or 320 reports of 64. It is written by hand
    // and agrees with kReports when kMaxReportsPerWrite is 256, so the two have to change
    // together.
    const Bytes header = HidHeader("TORM", Cdb("ff 05 01 ff 00 00 00 00 28"), data.size(), kReports, false, 65);
    constexpr std::size_t kLast = kReports - 1, kSecondRequest = platform::emulated::kMaxReportsPerWrite;
    // The expected result lists the reports that went out whole, the error code, and the bytes
    // written of the report that was cut. The positions cover the first report, one in the middle,
    // both sides of the border between two requests, and the last.
    const struct Row {
        const char* kind;
        std::size_t at;  // the report the fault hits
        platform::HidWrites told;
    } rows[] = {
        {"short", 0, {0, 0, 20}},
        {"timeout", 100, {100, platform::kErrorSemTimeout, 0}},
        {"busy", kSecondRequest - 1, {kSecondRequest - 1, platform::kErrorGenFailure, 0}},
        {"short", kSecondRequest, {kSecondRequest, 0, 20}},
        {"unplug", kLast, {kLast, platform::kErrorDeviceNotConnected, 0}},
        {"drop", 100, {kReports, 0, 0}},  // taken, never seen by the firmware: the run goes on
    };
    const auto write = [&](const Row& row, bool asRun) {
        // Without the reset, the write command the previous round left unfinished would take the
        // new header as data.
        EXPECT_TRUE(emu_->ResetDrive(serial)) << emu_->LastError();
        HidPeer peer = Open(serial);
        EXPECT_EQ(peer.Write(header), 0);
        // The fault is armed after the header has gone out, so After() counts data reports from 0.
        // Length(20) matters to the "short" kind alone.
        EXPECT_TRUE(emu_->Arm(Fault(serial, "hid:write", row.kind).After(static_cast<unsigned>(row.at)).Length(20)));
        TakeLog();
        platform::HidDevice& device = peer.Device();
        // Naming the base class in the call bypasses the virtual override, so the same device
        // object runs the default one-by-one loop for comparison.
        const platform::HidWrites told = asRun ? device.WriteReports(run) : device.HidDevice::WriteReports(run);
        return std::pair(told, TakeLog());
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.kind) + " at " + std::to_string(row.at));
        const auto [one, oneLog] = write(row, false);
        const auto [batch, batchLog] = write(row, true);
        for (const platform::HidWrites& told : {one, batch}) {
            EXPECT_EQ(told.whole, row.told.whole);
            EXPECT_EQ(told.error, row.told.error);
            EXPECT_EQ(told.written, row.told.written);
        }
        EXPECT_EQ(batchLog, oneLog);
        const auto writes = std::count_if(batchLog.begin(), batchLog.end(),
                                          [](const std::string& l) { return l.find(" hid.write ") != std::string::npos; });
        // The report that hits the fault is logged as well, so a stop at 100 leaves 101 entries. A
        // dropped report does not stop the run, and then the full number is expected.
        const std::size_t reached = row.told.whole == kReports ? kReports : row.at + 1;
        EXPECT_EQ(static_cast<std::size_t>(writes), reached) << "nothing after it came";
    }
}

class FlashModes : public FlashFixture {};

TEST_F(FlashModes, TheKnockBringsUpTheHidInterfaceUnderTheHidModeProductId)
{
    struct Case {
        const char* serial;
        std::uint16_t hidProductId;
        const char* storageString4;  // characters 0-4 and 21-28
        const char* hidString4;
    } cases[] = {
        {k3111, 0xE111, "32-70 5C2E3111", "32-72 5C2E3111"},
        {k3100, 0xE100, "32-70 5C2E3100", "32-72 5C2E3100"},
        {k5104, 0xE104, "U3-70 5C2E5104", "U3-70 5C2E5104"},
    };
    // Joins characters 0-4 and 21-28 of a 29-character string and leaves out the middle. A string
    // of another length is returned whole, so the mismatch shows in the failure text.
    const auto string4 = [&](const std::string& id) {
        std::string text;
        EXPECT_EQ(devices_->Topology().GetStringDescriptor(id, 4, text), 0);
        return text.size() == 29 ? text.substr(0, 5) + " " + text.substr(21) : text;
    };
    auto& events = devices_->Events();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        // The id is taken once and used again after the switch, so it has to stay valid while the
        // product id changes.
        const std::string id = FindDevice(Snapshot(), c.serial)->id;
        EXPECT_FALSE(FindHid(Snapshot(), c.serial)) << "storage mode";
        EXPECT_EQ(string4(id), c.storageString4);
        ASSERT_EQ(devices_->Topology().ModeSwitchKnock(id, {5, 6, 5}), 0);
        EXPECT_FALSE(FindHid(Snapshot(), c.serial)) << "another knock does nothing";
        // Clears earlier events, so the four counted next come from the knock alone: two volumes,
        // each leaving and returning.
        events.Drain();
        ASSERT_EQ(devices_->Topology().ModeSwitchKnock(id, {5, 5, 6, 6, 5, 5}), 0);
        EXPECT_EQ(events.Drain().size(), 4u) << "both volumes leave and come back";
        const auto t = Snapshot();
        EXPECT_EQ(FindDevice(t, c.serial)->productId, c.hidProductId);
        const auto* hid = FindHid(t, c.serial);
        ASSERT_TRUE(hid);
        EXPECT_EQ(hid->productId, c.hidProductId);
        EXPECT_TRUE(FindLun(t, c.serial, 0)) << "the LUNs stay";
        EXPECT_EQ(string4(id), c.hidString4);
    }
    ASSERT_TRUE(emu_->Unplug(k3111));
    ASSERT_TRUE(emu_->Plug(k3111));
    EXPECT_EQ(FindDevice(Snapshot(), k3111)->productId, 0x3111) << "power comes back in storage mode";
    EXPECT_FALSE(FindHid(Snapshot(), k3111));
}

// A restore puts back the mode the knock switched to when the drive was saved, as it puts
// back its logins; only a reset (a power-on) brings it up in storage mode again.
TEST_F(FlashModes, ARestoreKeepsTheModeTheSaveFound)
{
    const std::string id = FindDevice(Snapshot(), k5104)->id;
    ASSERT_EQ(devices_->Topology().ModeSwitchKnock(id, {5, 5, 6, 6, 5, 5}), 0);
    ASSERT_TRUE(emu_->SaveDrive(k5104)) << emu_->LastError();
    // The whole state is kept and compared after the restore, so a field the restore loses or
    // alters fails the test, not just the mode.
    const nlohmann::json saved = emu_->State(k5104);
    ASSERT_TRUE(saved.is_object()) << emu_->LastError();
    EXPECT_TRUE(FindHid(Snapshot(), k5104)) << "a save leaves the drive in HID mode";

    ASSERT_TRUE(emu_->RestoreDrive(k5104)) << emu_->LastError();
    EXPECT_EQ(emu_->State(k5104), saved);
    EXPECT_EQ(FindDevice(Snapshot(), k5104)->productId, 0xE104);
    EXPECT_TRUE(FindHid(Snapshot(), k5104));

    ASSERT_TRUE(emu_->ResetDrive(k5104)) << emu_->LastError();
    EXPECT_EQ(FindDevice(Snapshot(), k5104)->productId, 0x5104);
    EXPECT_FALSE(FindHid(Snapshot(), k5104));
}

TEST_F(FlashModes, TheBusyWindowAnswersVendorCommandsBusyAndTestUnitReadyNotReady)
{
    // The window of three is used up by the table read, TEST UNIT READY and the second table read
    // below. INQUIRY in between succeeds and does not count. The default of -1 makes a reply
    // without a code fail.
    ASSERT_EQ(emu_->Control({{"op", "busy"}, {"serial", k5104}, {"commands", 3}}).value("code", -1), 0);
    Bytes table(512), none;
    // A busy vendor command fails in the transport with an error code, while TEST UNIT READY
    // completes with sense data, so the two need different checks.
    EXPECT_EQ(Send(k5104, 0, Cdb("ff 21 00 00 02 00 00"), platform::DataDirection::kIn, table).Code(),
              platform::kErrorGenFailure);
    const auto tur = Send(k5104, 0, kTestUnitReady, platform::DataDirection::kNone, none);
    EXPECT_EQ(tur.Code(), -2);
    EXPECT_EQ(tur.sense[2] & 0x0F, 2) << "NOT READY";
    Bytes inquiry(36);
    EXPECT_EQ(EmulatorFixture::In(Target(k5104, 0), Inquiry(36), inquiry).Code(), 0) << "not part of the window";
    EXPECT_EQ(Send(k5104, 0, Cdb("ff 21 00 00 02 00 00"), platform::DataDirection::kIn, table).Code(),
              platform::kErrorGenFailure);
    EXPECT_EQ(Send(k5104, 0, Cdb("ff 21 00 00 02 00 00"), platform::DataDirection::kIn, table).Code(), 0);
    EXPECT_EQ(Send(k5104, 0, kTestUnitReady, platform::DataDirection::kNone, none).Code(), 0);
}

// Puts busyCommands in the drive's model, so the window opens at power-on without a control
// request.
class FlashPowerOn : public FlashFixture {
protected:
    void SetUp() override
    {
        StartOn(EmulatorProcess::Options::WithBank(
            {{"drives",
              {{{"serial", "BUSY0001"},
                {"productId", "0x5104"},
                {"family", "flash"},
                {"luns", {{{"type", "disk"}, {"sectors", 64}}}},
                {"model", {{"commandSet", "ff03"}, {"busyCommands", 2}}}}}}}));
    }
};

TEST_F(FlashPowerOn, ADriveCanComeUpBusyAtEachPowerOn)
{
    Bytes table(512), none;
    const Bytes read = Cdb("ff 21 00 00 02 00 00");
    // The first round meets the window from the emulator's start, the second the one from being
    // plugged in again. In both, the read and TEST UNIT READY use up the two busy answers and the
    // third command succeeds.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(Send("BUSY0001", 0, read, platform::DataDirection::kIn, table).Code(), platform::kErrorGenFailure);
        EXPECT_EQ(Send("BUSY0001", 0, kTestUnitReady, platform::DataDirection::kNone, none).Code(), -2);
        EXPECT_EQ(Send("BUSY0001", 0, read, platform::DataDirection::kIn, table).Code(), 0);
        ASSERT_TRUE(emu_->Unplug("BUSY0001"));
        ASSERT_TRUE(emu_->Plug("BUSY0001"));
    }
}

}  // namespace
}  // namespace emutest
