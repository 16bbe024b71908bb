/*
 * Stands in for the platform beneath the commanders, so that what a call sent and returned can be
 * compared with typed rows. Pass-through calls land in Rig::Scsi, which records them and then
 * fails or answers them; HID traffic stays in the HidDrive objects and is decoded from its header
 * reports when SentCommands asks for it. Plant failures after ClearSent, because that call drops
 * them with the records. Queued answers survive ClearSent, and CheckRows drops them before each
 * row.
 */
#include "tests/sdk/commands/CommandFixture.h"

#include <algorithm>
#include <deque>
#include <map>

#include "tests/sdk/commands/FakeCommandDevices.h"
#include "tests/sdk/commands/HidDrive.h"

namespace cmdtest {

namespace {

constexpr char kLetter = 'E';
constexpr const char* kTormNode = "hid-torm";
constexpr const char* kPmapNode = "hid-pmap";
constexpr unsigned kReportLength = 65;  // of every HID report, so 64 bytes of payload

std::uint32_t LE32(const Bytes& r, std::size_t at)
{
    // The top byte is widened before its shift because 0x80 or more shifted by 24 would not fit a
    // signed int. Bytes 00 02 00 00 give 512.
    return r[at] | (r[at + 1] << 8) | (r[at + 2] << 16) | (std::uint32_t{r[at + 3]} << 24);
}

}  // namespace

// The device side of the fake: answers each command as the rows expect and records it.
struct CommandFixture::Rig {
    commandstest::FakeCommandContext fake;
    std::vector<Sent> sent;
    std::vector<Bytes> written;
    std::deque<Bytes> answers;
    std::map<std::size_t, std::uint32_t> failures;
    // Declared after fake, so the drives are destroyed before the devices they were made from.
    std::vector<std::unique_ptr<commandstest::HidDrive>> drives;

    // Records a command; true when it is to fail (*code set).
    bool Begin(Sent s, std::uint32_t* code)
    {
        // The index is taken before the push, so the first command after a ClearSent is number 0.
        const std::size_t index = sent.size();
        sent.push_back(std::move(s));
        const auto it = failures.find(index);
        if (it == failures.end()) return false;
        *code = it->second;
        return true;
    }

    // Fits the oldest queued answer to the request: 4 queued bytes for a 512-byte read become
    // those 4 and 508 zeros. Bytes beyond the request are lost, not kept for the next command.
    Bytes NextAnswer(std::size_t length)
    {
        Bytes data;
        if (!answers.empty()) {
            data = std::move(answers.front());
            answers.pop_front();
        }
        data.resize(length, 0);
        return data;
    }

    platform::ScsiResult Scsi(const commandstest::ScsiCall& call, std::span<std::uint8_t> dataIn)
    {
        Bytes cdb = call.cdb;
        cdb.resize(12, 0);
        const auto dir = static_cast<Dir>(call.direction);
        std::uint32_t code = 0;
        const bool fails = Begin({cdb, dir, static_cast<std::uint32_t>(call.length),
                                  static_cast<std::uint32_t>(call.timeout.count() / 1000)},
                                 &code);
        // Recorded even when the command is about to fail. A failing data-in command, by contrast,
        // returns before NextAnswer and leaves its answer queued.
        if (dir == Dir::kOut) written.push_back(call.dataOut);
        platform::ScsiResult result;
        if (fails) {
            result.osError = static_cast<int>(code);
            return result;
        }
        if (dir == Dir::kIn) {
            const Bytes data = NextAnswer(dataIn.size());
            std::copy(data.begin(), data.end(), dataIn.begin());
        }
        result.transferred = dir == Dir::kNone ? 0 : call.length;
        return result;
    }

    // The block, direction and length a header report carried (TORM: byte 0 implied).
    static Sent FromHeader(const Bytes& header)
    {
        Bytes cdb(12, 0);
        // The tag sits in bytes 11 to 14. A TORM header splits the block between bytes 1 and 2 and
        // bytes 17 to 25; otherwise all 12 bytes lie together from byte 17.
        if (std::string(header.begin() + 11, header.begin() + 15) == "TORM") {
            cdb[0] = 0xFF;
            cdb[1] = header[1];
            cdb[2] = header[2];
            std::copy(header.begin() + 17, header.begin() + 26, cdb.begin() + 3);
        } else {
            std::copy(header.begin() + 17, header.begin() + 29, cdb.begin());
        }
        const std::uint32_t length = LE32(header, 3);
        // A zero length reads back as kNone whatever the direction byte says.
        const Dir dir = length == 0 ? Dir::kNone : header[15] == 1 ? Dir::kIn : Dir::kOut;
        return {cdb, dir, length, 0};
    }
};

CommandFixture::CommandFixture() : rig_(std::make_unique<Rig>())
{
    auto& devices = rig_->fake.devices;
    devices.AddLetter(kLetter, "sg-e");
    devices.scsiAnswer = [this](const commandstest::ScsiCall& call, std::span<std::uint8_t> dataIn) {
        return rig_->Scsi(call, dataIn);
    };
    const platform::HidCaps caps{kReportLength, kReportLength, 0, 0xFF00, 1};
    for (const char* node : {kTormNode, kPmapNode}) {
        rig_->drives.push_back(std::make_unique<commandstest::HidDrive>(devices.AddHid(node, caps)));
    }
}

// Defined here because unique_ptr needs the complete Rig to delete it, and the header only
// declares that type.
CommandFixture::~CommandFixture() = default;

CSCSICommander CommandFixture::AtLetter() const { return CSCSICommander(kLetter, kNoHandle); }

CSCSICommander CommandFixture::AtHid(std::uint8_t mode) const
{
    const std::string node = mode == kTorm ? kTormNode : kPmapNode;
    CSCSICommander c(node.c_str(), node.size());
    c.SetHidMode(mode);
    return c;
}

std::vector<Sent> CommandFixture::SentCommands() const
{
    // Grouped by transport, not by time: pass-through commands, then the TORM drive's headers,
    // then the PMAP drive's.
    std::vector<Sent> sent = rig_->sent;
    for (const auto& drive : rig_->drives) {
        for (const Bytes& header : drive->headers) sent.push_back(Rig::FromHeader(header));
    }
    return sent;
}
std::vector<Bytes> CommandFixture::DataWritten() const { return rig_->written; }

void CommandFixture::ClearSent()
{
    rig_->sent.clear();
    rig_->written.clear();
    rig_->failures.clear();
    for (const auto& drive : rig_->drives) {
        drive->headers.clear();
        drive->received.clear();
    }
}

void CommandFixture::AnswerIn(Bytes data)
{
    // Each drive takes a copy first, since the queue then moves the data away.
    for (const auto& drive : rig_->drives) drive->answer = data;
    rig_->answers.push_back(std::move(data));
}

void CommandFixture::FailCommand(std::size_t index, std::uint32_t code) { rig_->failures[index] = code; }

std::uint8_t* CommandFixture::Buffer()
{
    buffer_.assign(256 * 1024, 0);
    return buffer_.data();
}

void CommandFixture::CheckRows(const std::function<CSCSICommander()>& target, std::span<const Row> rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CSCSICommander commander = target();
        ClearSent();
        rig_->answers.clear();
        EXPECT_EQ(row.call(commander, Buffer()), row.result);
        EXPECT_EQ(SentCommands(), row.sent);
    }
}

}  // namespace cmdtest
