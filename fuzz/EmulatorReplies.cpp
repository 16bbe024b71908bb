// What the emulator sends back, read by the emulated backend: on the devices connection
// the hello's answer and the replies to a round of the calls the families make (a
// snapshot, strings, SCSI commands each way, a HID session with a run of reports, a volume
// lock, a letter); on the events connection a stream of device events.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/PlayedPeer.h"
#include "fuzz/Require.h"
#include "fuzz/ScratchFile.h"
#include "fuzz/TopologyPromises.h"
#include "platform/emulated/EmulatedDevices.h"
#include "platform/emulated/EmulatedEvents.h"

namespace {

using namespace std::chrono_literals;
using fuzz::Require;
using platform::DataDirection;

// Holds the listening descriptor, -1 until SocketPath has run for the first time.
int& Listener()
{
    static int fd = -1;
    return fd;
}

// The emulator's socket, played by the fuzzer: one listener for the whole run.
const std::string& SocketPath()
{
    // Runs once. Besides the path it leaves the open listener in Listener(), where it stays for
    // later inputs.
    static const std::string path = [] {
        const std::string p = (fuzz::ScratchFolder() / "emulator.sock").string();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly less, because the copy below also takes the terminating zero.
        Require(p.size() < sizeof address.sun_path, "the socket path fits");
        std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The chain stops at the first failure, so bind never gets a bad descriptor and listen
        // follows only a bound socket.
        Require(fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                    ::listen(fd, 4) == 0,
                "the socket listens");
        Listener() = fd;
        return p;
    }();
    return path;
}

// Holds whether the command worked or failed, so the outcome is not looked at first.
void RequireScsi(const platform::ScsiResult& r, std::size_t buffer)
{
    Require(r.transferred <= buffer, "no more bytes moved than the buffer holds");
    Require(r.senseLength <= r.sense.size(), "sense fits its bytes");
}

// Sends one command for each data direction: in, out and none.
void ExerciseScsi(platform::ScsiPassThrough& scsi, const std::string& target)
{
    std::array<std::uint8_t, 36> inquiry{};
    // Byte 4 is the INQUIRY allocation length, 36, and matches the array the reply goes into.
    const std::uint8_t inquiryCdb[] = {0x12, 0, 0, 0, 36, 0};
    RequireScsi(scsi.Execute(target, inquiryCdb, DataDirection::kIn, inquiry, 1000ms), inquiry.size());
    std::array<std::uint8_t, 16> out{1, 2, 3};
    const std::uint8_t vendorCdb[] = {0xE5, 0, 0x30, 0x55, 0, 0, 0, 0, 0x20, 0};
    RequireScsi(scsi.Execute(target, vendorCdb, DataDirection::kOut, out, 1000ms), out.size());
    const std::uint8_t testUnitReady[] = {0, 0, 0, 0, 0, 0};
    // There is no buffer here, so a reply that claims moved bytes breaks the check.
    RequireScsi(scsi.Execute(target, testUnitReady, DataDirection::kNone, {}, 1000ms), 0);
}

void ExerciseHid(platform::HidDevices& hids, const platform::HidInterface& h)
{
    int error = 0;
    const auto device = hids.Open(h.node, &error);
    if (!device) return;
    const platform::HidCaps caps = device->Caps();
    // Buffers are sized exactly to the lengths the device reports, so the checks compare against
    // the real room for a report.
    std::vector<std::uint8_t> report(caps.outputReportLength, 0);
    std::size_t moved = 0;
    // The count is judged only after a success; a failed call promises nothing about it here.
    if (device->Write(report, moved) == 0) Require(moved <= report.size(), "no more written than the report");
    // Input and output reports can differ in length, so the buffer is resized and zeroed before
    // its next use.
    report.assign(caps.inputReportLength, 0);
    if (device->Read(report, 100ms, moved) == 0) Require(moved <= report.size(), "no more read than the report");
    if (caps.featureReportLength > 0) {
        report.assign(caps.featureReportLength, 0);
        device->GetFeature(report);
    }
    std::array<std::uint8_t, 64> text{};
    device->GetIndexedString(1, text);
    report.assign(caps.outputReportLength, 0);
    // All three spans view the same vector, so report must not be resized until WriteReports has
    // returned.
    const std::span<const std::uint8_t> reports[] = {report, report, report};
    const platform::HidWrites told = device->WriteReports(reports);
    Require(told.whole <= std::size(reports), "no more reports written whole than were sent");
    // written matters only when the run stopped early: with whole at 1, it tells how much of the
    // second report went out, at most one report's length.
    Require(told.whole == std::size(reports) || told.written <= report.size(), "no more written than the report");
}

// The snapshot comes first, because the later calls take their IDs and nodes from it. When it
// fails there is nothing to aim them at. The first entry of a list stands for the rest, and an
// empty list skips its calls.
void ExerciseDevices(platform::Devices& devices)
{
    platform::Topology t;
    if (devices.Topology().Snapshot(t) != 0) return;
    fuzz::RequireSoundTopology(t);
    for (const platform::StorageLun& l : t.luns) Require(l.lun <= 7, "the emulator's LUN numbers are 0 to 7");
    for (const platform::UsbDevice& d : t.devices) Require(d.pipeMaxPacketSizes.size() <= 32, "at most 32 pipes");
    if (!t.devices.empty()) {
        std::string text;
        if (devices.Topology().GetStringDescriptor(t.devices[0].id, 2, text) == 0) {
            // A USB string descriptor has at most 255 bytes, 2 of them header, which leaves 126
            // UTF-16 units. Each takes at most 3 bytes in UTF-8, so 378 in all.
            Require(text.size() <= 126 * 3, "a string is one descriptor's worth");
        }
    }
    if (!t.luns.empty()) ExerciseScsi(devices.Scsi(), t.luns[0].sgNode);
    if (!t.hids.empty()) ExerciseHid(devices.Hid(), t.hids[0]);
    if (!t.volumes.empty()) {
        int error = 0;
        // The lock lives only as long as this if statement, so it is gone before the partitions
        // are reread.
        if (const auto lock = devices.VolumeControl().Lock(t.volumes[0].node, &error)) lock->Dismount();
        devices.VolumeControl().RereadPartitions(t.volumes[0].node);
    }
    // Asked in lower case and expected back as 'M', so the lookup must not depend on case.
    if (const auto target = devices.Letters().Resolve('m')) {
        Require(target->volume.letter == 'M' && target->volume.lunId == target->lun.id,
                "a letter resolves to its own volume on its own LUN");
    }
    // The answer may be yes or no, so it is not checked; the call is there to have its reply read.
    if (!t.luns.empty()) devices.Access().MaySendVendorCommands(t.luns[0].sgNode);
}

}  // namespace

// The low bit of byte 0 picks the events or the devices connection, and the bytes after it are
// what the peer plays as the emulator.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;  // no connection named
    const bool events = data[0] & 1;
    // Must come before Listener() is used below, since this call opens the socket on the first
    // input.
    const std::string& socket = SocketPath();
    static fuzz::PlayedPeer emulator;
    // Playing starts before the backend is opened, so there is a peer to answer it. A one-byte
    // input plays an empty stream.
    emulator.Play(Listener(), true, {data + 1, size - 1});
    if (events) {
        platform::emulated::EmulatedEvents subscription(socket);
        // Waits for the played bytes to be sent first, so that Drain does not run ahead of them.
        emulator.WaitSent();
        for (const platform::DeviceEvent& e : subscription.Drain()) {
            Require(e.letter >= 'A' && e.letter <= 'Z', "an event names a drive letter");
        }
    } else {
        std::string error;
        // A refused connection gives no devices, which is an accepted end for a bad hello.
        if (const auto devices = platform::OpenEmulatedDevices(socket, platform::Settings(), &error)) {
            ExerciseDevices(*devices);
        }
    }
    // The subscription or the devices are out of scope by now, so the backend's side is finished
    // before the peer's round is closed.
    emulator.Received();
    return 0;
}
