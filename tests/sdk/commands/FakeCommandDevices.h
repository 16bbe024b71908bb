// Fakes of the platform's device services for the transport and command tests: every
// pass-through, HID and volume call is recorded; answers come from what the test sets up.
//
//   FakeCommandContext fake;                         // installed as the process's context
//   fake.devices.AddLetter('G', "sg-g");             // letter G resolves to pass-through target "sg-g"
//   fake.devices.scsiAnswer = [](const ScsiCall&, std::span<std::uint8_t> data) { ...; return result; };
//   FakeHidNode& node = fake.devices.AddHid("hid-1", caps);
//   node.onWrite = [](FakeHidNode& n, const Report& r) { n.input.push_back(...); };
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Devices.h"
#include "tests/support/AllDeviceServices.h"
#include "sdk/commands/CommandContext.h"
#include "tests/support/TempFolder.h"

namespace commandstest {

using Report = std::vector<std::uint8_t>;

struct ScsiCall {
    std::string target;
    Report cdb;
    platform::DataDirection direction;
    std::size_t length;  // the buffer handed to the platform
    std::chrono::milliseconds timeout;
    Report dataOut;  // for data out
    const std::uint8_t* cdbAt = nullptr;  // the transport's block, for tests that it is wiped after
};

// One HID call as the platform saw it: op is "open", "write", "read", "set-feature",
// "get-feature", "string", "drain" or "close"; bytes the report written (or the string index).
struct HidCall {
    std::string node;
    std::string op;
    Report bytes;
};

// The device side of one HID node. Input reports wait in `input`; every hook is optional.
struct FakeHidNode {
    platform::HidCaps caps;
    platform::HidAttributes attributes;
    std::deque<Report> input;
    std::map<std::uint8_t, std::string> strings;  // indexed strings, ASCII (sent as UTF-16LE)
    std::deque<int> openErrors;   // the next opens fail with these codes
    std::deque<int> readErrors;   // the next reads fail with these codes (the report stays queued)
    std::deque<std::size_t> writeLengths;  // the next writes take only this many bytes
    std::function<void(FakeHidNode&, const Report&)> onWrite;       // an output report arrived
    std::function<void(FakeHidNode&, const Report&)> onSetFeature;  // a feature report arrived
    std::function<int(FakeHidNode&, std::span<std::uint8_t>)> onGetFeature;  // fills the report; 0 or a code
};

class FakeCommandDevices final : public testsupport::AllDeviceServices {
public:
    // Letter -> a disk LUN whose pass-through target is sgNode and whose volume node is
    // "vol-" + sgNode.
    void AddLetter(char letter, const std::string& sgNode);
    FakeHidNode& AddHid(const std::string& node, const platform::HidCaps& caps);

    // Topology and USB requests.
    platform::Topology topology;
    int snapshotError = 0;
    std::map<std::string, std::map<std::uint8_t, std::string>> usbStrings;  // device id -> index -> text
    std::function<int(const std::string& deviceId, const std::vector<std::uint8_t>& indexes)> onKnock;
    std::vector<std::string> usbCalls;  // "string 1-1 4", "knock 1-1", "snapshot"

    // Pass-through: every call; the answer (default: GOOD, every byte moved, data in zero).
    std::map<char, platform::LetterTarget> letters;
    std::vector<ScsiCall> scsiCalls;
    std::function<platform::ScsiResult(const ScsiCall&, std::span<std::uint8_t> dataIn)> scsiAnswer;

    // HID.
    std::map<std::string, FakeHidNode> hid;
    std::vector<HidCall> hidCalls;
    int openHandles = 0;

    // Volumes: nodes locked now, and how lock and dismount answer.
    std::set<std::string> locked;
    std::vector<std::string> volumeCalls;  // "lock NODE", "dismount NODE", "unlock NODE"
    int dismountError = 0;

private:
    int Snapshot(platform::Topology& out) override;
    int GetStringDescriptor(const std::string& deviceId, std::uint8_t index, std::string& out) override;
    int ModeSwitchKnock(const std::string& deviceId, const std::vector<std::uint8_t>& indexes) override;
    int Reenumerate(const std::string&) override { return 0; }
    std::optional<platform::LetterTarget> Resolve(char letter) override;
    platform::ScsiResult Execute(const std::string& target, std::span<const std::uint8_t> cdb,
                                 platform::DataDirection direction, std::span<std::uint8_t> buffer,
                                 std::chrono::milliseconds timeout) override;
    std::unique_ptr<platform::HidDevice> Open(const std::string& node, int* error) override;
    std::unique_ptr<platform::VolumeLock> Lock(const std::string& node, int* error) override;
    int RereadPartitions(const std::string&) override { return 0; }
    int ListRoot(char, std::vector<std::string>&) override { return 0; }
    int ReadRootFile(char, const std::string&, std::size_t, std::vector<std::uint8_t>&) override { return 0; }
    std::vector<platform::DeviceEvent> Drain() override { return {}; }
    int Run(const std::vector<std::string>&, platform::ProcessResult&) override { return 0; }
    bool MaySendVendorCommands(const std::string&) override { return true; }

};

// The fakes, a manual clock and a lock folder of the test's own, installed as the
// process's command context for the object's life.
struct FakeCommandContext {
    FakeCommandContext();

    FakeCommandDevices devices;
    platform::ManualClock clock;
    testsupport::TempFolder folder;
    std::shared_ptr<CommandContext> context;
    ScopedCommandContext installed;
};

}  // namespace commandstest
