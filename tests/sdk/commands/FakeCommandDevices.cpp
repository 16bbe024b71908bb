/*
 * Answers pass-through, HID, USB and volume requests from memory and logs them in the order they
 * arrive. Open and Lock hand out small objects that keep a reference to the FakeCommandDevices and
 * write to its logs even while being destroyed, so they must not outlive it. All state of a HID
 * node stays in the hid map rather than in the handle, so queued reports and hooks survive a close
 * and a reopen.
 */
#include "tests/sdk/commands/FakeCommandDevices.h"

#include <algorithm>

#include "platform/WinError.h"

namespace commandstest {

// Keeps only the node's name and looks the node up on each call, so hooks or reports that a test
// adds after the open take effect, and two handles on one node share its queues.
class FakeHidDevice final : public platform::HidDevice {
public:
    FakeHidDevice(FakeCommandDevices& devices, std::string node) : devices_(devices), node_(std::move(node))
    {
        ++devices_.openHandles;
    }
    ~FakeHidDevice() override
    {
        --devices_.openHandles;
        Record("close", {});
    }

    platform::HidCaps Caps() const override { return Node().caps; }
    platform::HidAttributes Attributes() const override { return Node().attributes; }

    // A queued write length changes only the count reported back: with 10 queued, a 64-byte report
    // gives written = 10 and result 0, while the hook and the log still get all 64 bytes. Each
    // write uses up one queued length.
    int Write(std::span<const std::uint8_t> report, std::size_t& written) override
    {
        Report r(report.begin(), report.end());
        FakeHidNode& n = Node();
        written = r.size();
        if (!n.writeLengths.empty()) {
            written = std::min(written, n.writeLengths.front());
            n.writeLengths.pop_front();
        }
        // The hook has to run before the log entry, because the move on the next line empties r.
        if (n.onWrite) n.onWrite(n, r);
        Record("write", std::move(r));  // kept, not freed: tests look for freed copies of secrets
        return 0;
    }

    // The timeout is ignored: an empty queue reports a timeout at once, so tests never wait. A
    // queued error is used up first, before any input is looked at.
    int Read(std::span<std::uint8_t> report, std::chrono::milliseconds, std::size_t& read) override
    {
        FakeHidNode& n = Node();
        read = 0;
        if (!n.readErrors.empty()) {
            const int error = n.readErrors.front();
            n.readErrors.pop_front();
            Record("read", {});
            return error;
        }
        if (n.input.empty()) {
            Record("read", {});
            return platform::kErrorSemTimeout;
        }
        Report r = std::move(n.input.front());
        n.input.pop_front();
        Record("read", r);
        // A report longer than the buffer is cut and its rest is lost, since it has already left
        // the queue; the log keeps it whole. A shorter one leaves the end of the buffer as it was.
        read = std::min(r.size(), report.size());
        std::copy_n(r.begin(), read, report.begin());
        return 0;
    }

    int SetFeature(std::span<const std::uint8_t> report) override
    {
        Report r(report.begin(), report.end());
        Record("set-feature", r);
        FakeHidNode& n = Node();
        if (n.onSetFeature) n.onSetFeature(n, r);
        return 0;
    }

    // Logged after the hook, so the entry holds the answer. Without a hook the call fails and the
    // entry holds the bytes the caller passed in.
    int GetFeature(std::span<std::uint8_t> report) override
    {
        FakeHidNode& n = Node();
        const int code = n.onGetFeature ? n.onGetFeature(n, report) : platform::kErrorGenFailure;
        Record("get-feature", Report(report.begin(), report.end()));
        return code;
    }

    int GetIndexedString(std::uint8_t index, std::span<std::uint8_t> buffer) override
    {
        Record("string", {index});
        const FakeHidNode& n = Node();
        const auto it = n.strings.find(index);
        if (it == n.strings.end()) return platform::kErrorGenFailure;
        std::fill(buffer.begin(), buffer.end(), 0);
        // Each character fills the low byte of a pair whose high byte is already zero. The bound
        // admits whole pairs only: a 5-byte buffer takes two characters. Text that fills the
        // buffer has no terminator after it.
        for (std::size_t i = 0; i < it->second.size() && 2 * i + 1 < buffer.size(); ++i) {
            buffer[2 * i] = static_cast<std::uint8_t>(it->second[i]);
        }
        return 0;
    }

    // Drops waiting reports only; queued read errors stay for the next read.
    void DrainInput() override
    {
        Record("drain", {});
        Node().input.clear();
    }

private:
    // Throws std::out_of_range if the test has erased the node while a handle is open.
    FakeHidNode& Node() const { return devices_.hid.at(node_); }
    void Record(const char* op, Report bytes) { devices_.hidCalls.push_back({node_, op, std::move(bytes)}); }

    FakeCommandDevices& devices_;
    const std::string node_;
};

// The node counts as locked for exactly as long as this object lives; Dismount does not release
// it, even when it returns an error.
class FakeVolumeLock final : public platform::VolumeLock {
public:
    FakeVolumeLock(FakeCommandDevices& devices, std::string node) : devices_(devices), node_(std::move(node))
    {
        devices_.locked.insert(node_);
    }
    ~FakeVolumeLock() override
    {
        devices_.locked.erase(node_);
        devices_.volumeCalls.push_back("unlock " + node_);
    }
    int Dismount() override
    {
        devices_.volumeCalls.push_back("dismount " + node_);
        return devices_.dismountError;
    }

private:
    FakeCommandDevices& devices_;
    const std::string node_;
};

// The letter must be upper case, because Resolve converts its argument before the lookup. Adding
// the same letter again replaces its target.
void FakeCommandDevices::AddLetter(char letter, const std::string& sgNode)
{
    platform::LetterTarget t;
    t.lun.id = "lun-" + sgNode;
    t.lun.sgNode = sgNode;
    t.volume.lunId = t.lun.id;
    t.volume.node = "vol-" + sgNode;
    t.volume.letter = letter;
    t.volume.driveType = 2;
    letters[letter] = t;
}

// The reference stays valid as more nodes are added, since std::map does not move its elements. A
// second call for a node replaces its caps but keeps its queues and hooks.
FakeHidNode& FakeCommandDevices::AddHid(const std::string& node, const platform::HidCaps& caps)
{
    FakeHidNode& n = hid[node];
    n.caps = caps;
    return n;
}

int FakeCommandDevices::Snapshot(platform::Topology& out)
{
    usbCalls.push_back("snapshot");
    if (snapshotError != 0) return snapshotError;
    out = topology;
    return 0;
}

int FakeCommandDevices::GetStringDescriptor(const std::string& deviceId, std::uint8_t index, std::string& out)
{
    usbCalls.push_back("string " + deviceId + " " + std::to_string(index));
    const auto device = usbStrings.find(deviceId);
    if (device == usbStrings.end()) return platform::kErrorGenFailure;
    const auto text = device->second.find(index);
    if (text == device->second.end()) return platform::kErrorGenFailure;
    out = text->second;
    return 0;
}

int FakeCommandDevices::ModeSwitchKnock(const std::string& deviceId, const std::vector<std::uint8_t>& indexes)
{
    std::string call = "knock " + deviceId;
    for (const std::uint8_t i : indexes) {
        call += ' ';
        call += std::to_string(i);
    }
    usbCalls.push_back(call);
    return onKnock ? onKnock(deviceId, indexes) : 0;
}

std::optional<platform::LetterTarget> FakeCommandDevices::Resolve(char letter)
{
    // toupper needs a value in the unsigned char range, so a negative char is converted first.
    const auto it = letters.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
    if (it == letters.end()) return std::nullopt;
    return it->second;
}

platform::ScsiResult FakeCommandDevices::Execute(const std::string& target, std::span<const std::uint8_t> cdb,
                                                 platform::DataDirection direction, std::span<std::uint8_t> buffer,
                                                 std::chrono::milliseconds timeout)
{
    ScsiCall call{target, Report(cdb.begin(), cdb.end()), direction, buffer.size(), timeout, {}, cdb.data()};
    if (direction == platform::DataDirection::kOut) call.dataOut.assign(buffer.begin(), buffer.end());
    scsiCalls.push_back(std::move(call));  // kept, not freed: tests look for freed copies of secrets
    if (scsiAnswer) {
        const bool in = direction == platform::DataDirection::kIn;
        // The hook gets a buffer to fill for data in only; for other directions the span is empty,
        // and sent bytes are found in the call's dataOut.
        const std::span<std::uint8_t> dataIn = in ? buffer : std::span<std::uint8_t>();
        // The call is passed by reference into scsiCalls, so a hook that sends another command
        // can't go on using it: the vector may grow and move its entries.
        return scsiAnswer(scsiCalls.back(), dataIn);
    }
    platform::ScsiResult result;
    if (direction == platform::DataDirection::kIn) std::fill(buffer.begin(), buffer.end(), 0);
    result.transferred = direction == platform::DataDirection::kNone ? 0 : buffer.size();
    return result;
}

// Every attempt is logged, failed ones too. One queued error is used up per open, and *error is
// written only on failure.
std::unique_ptr<platform::HidDevice> FakeCommandDevices::Open(const std::string& node, int* error)
{
    hidCalls.push_back({node, "open", {}});
    const auto it = hid.find(node);
    if (it == hid.end()) {
        if (error) *error = platform::kErrorFileNotFound;
        return nullptr;
    }
    if (!it->second.openErrors.empty()) {
        if (error) *error = it->second.openErrors.front();
        it->second.openErrors.pop_front();
        return nullptr;
    }
    return std::make_unique<FakeHidDevice>(*this, node);
}

// Any node name can be locked, but a second lock on the same one fails until the first object is
// destroyed.
std::unique_ptr<platform::VolumeLock> FakeCommandDevices::Lock(const std::string& node, int* error)
{
    volumeCalls.push_back("lock " + node);
    if (locked.count(node)) {
        if (error) *error = platform::kErrorGenFailure;
        return nullptr;
    }
    return std::make_unique<FakeVolumeLock>(*this, node);
}

// Members are built in the order of their declaration, so devices, clock and folder must stay
// above context, and context above installed.
FakeCommandContext::FakeCommandContext()
    : context(std::make_shared<CommandContext>(devices, clock, folder.Path() / "locks", clock)), installed(context)
{
}

}  // namespace commandstest
