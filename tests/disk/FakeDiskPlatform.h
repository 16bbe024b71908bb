// Fakes of the platform's device services for the disk family's tests: a topology that
// tests fill in, HID interfaces backed by the adapter model, CD LUNs backed by the
// virtual-CD model over memory, scripted volumes and processes, and queued device events.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/disk/DiskAdapterModel.h"
#include "emulator/disk/VirtualCdModel.h"
#include "families/disk/DiskContext.h"
#include "platform/Clock.h"
#include "platform/Devices.h"
#include "tests/support/AllDeviceServices.h"

namespace disktest {

// One emulated adapter's HID side, with faults on the reports the host reads.
struct FakeAdapter {
    explicit FakeAdapter(emulator::disk::AdapterState state = {}) : model(std::move(state)) {}

    emulator::disk::DiskAdapterModel model;
    std::deque<emulator::disk::Report> input;
    std::string serial;
    std::vector<std::string> log;  // what each command did, as the model tells it
    unsigned written = 0;          // output reports taken
    unsigned read = 0;             // input reports handed out
    int dropReads = 0;             // the next reads lose their report and time out
    int lateReads = 0;             // the next reads time out, their report stays queued
    int truncateReads = 0;         // the next reports come cut to 20 bytes
};

// The virtual CD of one adapter, in memory.
struct FakeCd : emulator::disk::CdBlocks {
    explicit FakeCd(std::uint64_t blocks) : bytes(blocks * emulator::disk::kCdBlockSize, 0) {}
    std::uint64_t Blocks() const override { return bytes.size() / emulator::disk::kCdBlockSize; }
    bool Read(std::uint64_t block, std::span<std::uint8_t> out) override;
    bool Write(std::uint64_t block, std::span<const std::uint8_t> in) override;

    emulator::disk::VirtualCdModel model;
    std::vector<std::uint8_t> bytes;
    std::vector<std::vector<std::uint8_t>> cdbs;             // every request, in order
    std::optional<std::uint8_t> forceStatus;                 // answers every request with this SCSI status
    std::function<void(std::vector<std::uint8_t>&)> tamper;  // edits every answer's data
};

class FakeDevices final : public testsupport::AllDeviceServices {
public:
    // An adapter at USB id "1-N": disk LUN with the secure letter, CD LUN with the public one.
    FakeAdapter& AddAdapter(const std::string& serial, char secureLetter, char publicLetter,
                            std::optional<emulator::disk::AdapterState> state = std::nullopt);

    platform::Topology topology;
    int snapshotError = 0;
    std::map<std::string, std::unique_ptr<FakeAdapter>> adapters;  // by HID node
    std::map<std::string, std::unique_ptr<FakeCd>> cds;            // by sg node
    std::deque<platform::DeviceEvent> events;
    std::vector<std::vector<std::string>> runs;  // every process started
    platform::ProcessResult processResult{true, 0, 0};
    int lockError = 0;      // Lock refuses with it
    int dismountError = 0;  // Dismount refuses with it
    bool vendorCommandsAllowed = true;
    int hidOpens = 0;

private:
    int Snapshot(platform::Topology& out) override;
    int GetStringDescriptor(const std::string&, std::uint8_t, std::string&) override { return 0; }
    int ModeSwitchKnock(const std::string&, const std::vector<std::uint8_t>&) override { return 0; }
    int Reenumerate(const std::string&) override { return 0; }
    std::optional<platform::LetterTarget> Resolve(char) override { return std::nullopt; }
    platform::ScsiResult Execute(const std::string& target, std::span<const std::uint8_t> cdb,
                                 platform::DataDirection direction, std::span<std::uint8_t> buffer,
                                 std::chrono::milliseconds timeout) override;
    std::unique_ptr<platform::HidDevice> Open(const std::string& node, int* error) override;
    std::unique_ptr<platform::VolumeLock> Lock(const std::string& node, int* error) override;
    int RereadPartitions(const std::string&) override { return 0; }
    int ListRoot(char, std::vector<std::string>&) override { return 0; }
    int ReadRootFile(char, const std::string&, std::size_t, std::vector<std::uint8_t>&) override { return 0; }
    std::vector<platform::DeviceEvent> Drain() override;
    int Run(const std::vector<std::string>& argv, platform::ProcessResult& result) override;
    bool MaySendVendorCommands(const std::string&) override { return vendorCommandsAllowed; }
};

// The settings of the test data's [disk] section, and an adapter as a reset leaves it.
disk::DiskSettings TestSettings();
emulator::disk::AdapterState FactoryState();
inline constexpr const char* kFactoryMaster = "factorymasterpass";
inline constexpr const char* kFactoryUser = "factoryuserpass";
inline constexpr char kSuffix = 'q';

// A context over fresh fakes; devices points at them.
struct FakeContext {
    explicit FakeContext(disk::DiskSettings settings = TestSettings());
    FakeDevices* devices;
    platform::ManualClock clock;
    std::shared_ptr<disk::DiskContext> context;
};

}  // namespace disktest
