#include "tests/sdk/commands/CommandFixture.h"

#include <algorithm>
#include <deque>
#include <map>

#include "tests/sdk/commands/FakeCommandDevices.h"

namespace cmdtest {

namespace {

constexpr char kLetter = 'E';
constexpr const char* kTormNode = "hid-torm";
constexpr const char* kPmapNode = "hid-pmap";
constexpr unsigned kReportLength = 65;

std::uint32_t LE32(const Bytes& r, std::size_t at)
{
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
    // A HID data-out phase under way: the bytes still to come and those that came.
    std::uint32_t outRemaining = 0;
    Bytes outData;
    bool outFails = false;

    // Records a command; true when it is to fail (*code set).
    bool Begin(Sent s, std::uint32_t* code)
    {
        const std::size_t index = sent.size();
        sent.push_back(std::move(s));
        const auto it = failures.find(index);
        if (it == failures.end()) return false;
        *code = it->second;
        return true;
    }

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

    static void PushStatus(commandstest::FakeHidNode& node, bool failed)
    {
        Bytes status(kReportLength, 0);
        status[7] = failed ? 1 : 0;
        node.input.push_back(status);
    }

    void HidWrite(commandstest::FakeHidNode& node, const Bytes& report)
    {
        if (outRemaining > 0) {
            const std::size_t take = std::min<std::size_t>(outRemaining, report.size() - 1);
            outData.insert(outData.end(), report.begin() + 1, report.begin() + 1 + static_cast<long>(take));
            outRemaining -= static_cast<std::uint32_t>(take);
            if (outRemaining == 0) {
                written.push_back(outData);
                PushStatus(node, outFails);
            }
            return;
        }
        const std::string tag(report.begin() + 11, report.begin() + 15);
        Bytes cdb(12, 0);
        if (tag == "TORM") {
            cdb[0] = 0xFF;
            cdb[1] = report[1];
            cdb[2] = report[2];
            std::copy(report.begin() + 17, report.begin() + 26, cdb.begin() + 3);
        } else {
            std::copy(report.begin() + 17, report.begin() + 29, cdb.begin());
        }
        const std::uint32_t length = LE32(report, 3);
        const std::uint32_t count = LE32(report, 7);
        const Dir dir = length == 0 ? Dir::kNone : report[15] == 1 ? Dir::kIn : Dir::kOut;
        std::uint32_t code = 0;
        const bool fails = Begin({cdb, dir, length, 0}, &code);
        if (dir == Dir::kOut) {
            outRemaining = length;
            outData.clear();
            outFails = fails;
            return;
        }
        if (dir == Dir::kIn) {
            const Bytes data = NextAnswer(std::size_t{count} * (kReportLength - 1));
            for (std::uint32_t i = 0; i < count; ++i) {
                Bytes r(kReportLength, 0);
                std::copy_n(data.begin() + static_cast<long>(i * (kReportLength - 1)), kReportLength - 1, r.begin() + 1);
                node.input.push_back(r);
            }
        }
        PushStatus(node, fails);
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
        devices.AddHid(node, caps).onWrite = [this](commandstest::FakeHidNode& n, const Bytes& r) {
            rig_->HidWrite(n, r);
        };
    }
}

CommandFixture::~CommandFixture() = default;

CSCSICommander CommandFixture::AtLetter() const { return CSCSICommander(kLetter, kNoHandle); }

CSCSICommander CommandFixture::AtHid(std::uint8_t mode) const
{
    const std::string node = mode == kTorm ? kTormNode : kPmapNode;
    CSCSICommander c(node.c_str(), node.size());
    c.SetHidMode(mode);
    return c;
}

std::vector<Sent> CommandFixture::SentCommands() const { return rig_->sent; }
std::vector<Bytes> CommandFixture::DataWritten() const { return rig_->written; }

void CommandFixture::ClearSent()
{
    rig_->sent.clear();
    rig_->written.clear();
    rig_->failures.clear();
}

void CommandFixture::AnswerIn(Bytes data) { rig_->answers.push_back(std::move(data)); }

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
