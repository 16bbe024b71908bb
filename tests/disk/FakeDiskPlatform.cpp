/*
 * Runs the disk code against adapters held in memory. AddAdapter enters an adapter in the topology
 * and stores its fakes under the same node names, so code that takes a Snapshot can pass those
 * names to Open and Execute. A HID write goes to the adapter model at once and its replies wait in
 * a queue until Read takes them; SCSI requests go to the CD model over a byte array. Fault
 * counters and forced results sit in the shared fakes, where a test can set them between calls.
 */
#include "tests/disk/FakeDiskPlatform.h"

#include <algorithm>
#include <cstring>

#include "platform/WinError.h"

namespace disktest {
namespace {

using emulator::disk::kCdBlockSize;

// Holds only a reference: queue, log and counters belong to the adapter and outlast a close and
// reopen. The adapter must therefore outlive each handle.
class FakeHidDevice final : public platform::HidDevice {
public:
    FakeHidDevice(FakeAdapter& adapter) : adapter_(adapter) {}

    // These values repeat what AddAdapter writes into the topology's HID entry, so the two have to
    // be changed together.
    platform::HidCaps Caps() const override { return {65, 65, 0, 0xFF00, 1}; }
    platform::HidAttributes Attributes() const override { return {0x5C2E, 0x6000, adapter_.serial}; }
    int Write(std::span<const std::uint8_t> report, std::size_t& written) override
    {
        ++adapter_.written;
        std::vector<emulator::disk::Report> replies;
        const std::string what = adapter_.model.OutputReport(report, replies);
        // Keeps "data" and " receiving" results out of the log, so that it reads as a list of
        // commands rather than of reports.
        if (what != "data" && what.find(" receiving") == std::string::npos) adapter_.log.push_back(what);
        for (auto& r : replies) adapter_.input.push_back(std::move(r));
        written = report.size();
        return 0;
    }
    int Read(std::span<std::uint8_t> report, std::chrono::milliseconds, std::size_t& read) override
    {
        // Checked first, so late reads are used up before dropped ones. With lateReads at 1, the
        // first read times out and the second gets the same report.
        if (adapter_.lateReads > 0) {
            --adapter_.lateReads;
            return platform::kErrorSemTimeout;
        }
        // Counts down only when a report is there to lose, so a read on an empty queue does not
        // use up the fault.
        if (adapter_.dropReads > 0 && !adapter_.input.empty()) {
            --adapter_.dropReads;
            adapter_.input.pop_front();
            return platform::kErrorSemTimeout;
        }
        // Times out at once without waiting, which keeps tests fast, and leaves the count in read
        // untouched.
        if (adapter_.input.empty()) return platform::kErrorSemTimeout;
        std::vector<std::uint8_t> r = std::move(adapter_.input.front());
        adapter_.input.pop_front();
        if (adapter_.truncateReads > 0) {
            --adapter_.truncateReads;
            r.resize(20);
        }
        read = std::min(r.size(), report.size());
        std::copy_n(r.begin(), read, report.begin());
        ++adapter_.read;
        return 0;
    }
    int SetFeature(std::span<const std::uint8_t>) override { return platform::kErrorGenFailure; }
    int GetFeature(std::span<std::uint8_t>) override { return platform::kErrorGenFailure; }
    int GetIndexedString(std::uint8_t, std::span<std::uint8_t>) override { return platform::kErrorGenFailure; }
    void DrainInput() override { adapter_.input.clear(); }

private:
    FakeAdapter& adapter_;
};

class FakeVolumeLock final : public platform::VolumeLock {
public:
    explicit FakeVolumeLock(int dismountError) : dismountError_(dismountError) {}
    int Dismount() override { return dismountError_; }

private:
    int dismountError_;
};

}  // namespace

bool FakeCd::Read(std::uint64_t block, std::span<std::uint8_t> out)
{
    // The whole block has to lie inside the memory: with 64 blocks, block 63 passes and block 64
    // is refused.
    if ((block + 1) * kCdBlockSize > bytes.size()) return false;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(block * kCdBlockSize), out.size(), out.begin());
    return true;
}

bool FakeCd::Write(std::uint64_t block, std::span<const std::uint8_t> in)
{
    // Checks the full length of the data, which need not be one block, before anything is copied,
    // so a refused write changes nothing.
    if (block * kCdBlockSize + in.size() > bytes.size()) return false;
    std::copy(in.begin(), in.end(), bytes.begin() + static_cast<std::ptrdiff_t>(block * kCdBlockSize));
    return true;
}

FakeAdapter& FakeDevices::AddAdapter(const std::string& serial, char secureLetter, char publicLetter,
                                     std::optional<emulator::disk::AdapterState> state)
{
    // The number follows from the adapters already present. The first gets "1-1", and from it
    // "hid:1-1", "sg:1-1:0" and "sg:1-1:1".
    const std::string id = "1-" + std::to_string(adapters.size() + 1);
    const std::string hid = "hid:" + id, disk = "sg:" + id + ":0", cd = "sg:" + id + ":1";
    topology.devices.push_back({id, "", 0x5C2E, 0x6000, serial, "Orvanta", "Vardex Disk", false, {}});
    platform::StorageLun diskLun;
    diskLun.id = id + ":0";
    diskLun.usbDeviceId = id;
    diskLun.scsiType = 0;
    diskLun.driver = "uas";
    diskLun.sgNode = disk;
    diskLun.vendor = "OEM";
    diskLun.model = "EXT HARD DISK";
    // Copied once the shared fields are filled in, so only what differs for the CD is set below.
    platform::StorageLun cdLun = diskLun;
    cdLun.id = id + ":1";
    cdLun.lun = 1;
    cdLun.scsiType = 5;
    cdLun.sgNode = cd;
    cdLun.vendor = "VIRTUAL";
    cdLun.model = "DBROM";
    topology.luns.push_back(diskLun);
    topology.luns.push_back(cdLun);
    topology.volumes.push_back({diskLun.id, "/dev/disk-" + id, 0, "", secureLetter, 3});
    topology.volumes.push_back({cdLun.id, "/dev/cd-" + id, 0, "", publicLetter, 5});
    topology.hids.push_back({id, hid, 0x5C2E, 0x6000, serial, 65, 65, 0, 0xFF00, 1});
    auto adapter = std::make_unique<FakeAdapter>(state ? std::move(*state) : FactoryState());
    adapter->serial = serial;
    cds[cd] = std::make_unique<FakeCd>(64);
    // The map holds pointers, so the returned reference stays valid when more adapters are added.
    return *(adapters[hid] = std::move(adapter));
}

int FakeDevices::Snapshot(platform::Topology& out)
{
    // The topology is handed out even when an error is set, so a caller has to go by the return
    // value.
    out = topology;
    return snapshotError;
}

platform::ScsiResult FakeDevices::Execute(const std::string& target, std::span<const std::uint8_t> cdb,
                                          platform::DataDirection direction, std::span<std::uint8_t> buffer,
                                          std::chrono::milliseconds)
{
    platform::ScsiResult result;
    const auto it = cds.find(target);
    if (it == cds.end()) {
        result.osError = platform::kErrorFileNotFound;
        return result;
    }
    FakeCd& cd = *it->second;
    // Recorded before a forced status can end the call, so tests also see the requests that were
    // refused.
    cd.cdbs.emplace_back(cdb.begin(), cdb.end());
    if (cd.forceStatus) {
        result.scsiStatus = *cd.forceStatus;
        return result;
    }
    // The model sees the buffer only when the host sends data; otherwise it gets an empty span.
    const auto out = direction == platform::DataDirection::kOut ? std::span<const std::uint8_t>(buffer)
                                                                : std::span<const std::uint8_t>();
    const auto answer = cd.model.Request(cdb, out, cd);
    if (!answer) {
        // Status 2 is CHECK CONDITION in SCSI, used here when the model has no answer to a
        // request.
        result.scsiStatus = 2;
        return result;
    }
    result.scsiStatus = answer->status;
    if (direction == platform::DataDirection::kIn) {
        // Works on a copy that tamper may also shorten or lengthen; the transferred count follows
        // the edited size, capped by the caller's buffer.
        std::vector<std::uint8_t> data = answer->data;
        if (cd.tamper) cd.tamper(data);
        result.transferred = std::min(buffer.size(), data.size());
        std::copy_n(data.begin(), result.transferred, buffer.begin());
    } else {
        result.transferred = out.size();
    }
    return result;
}

std::unique_ptr<platform::HidDevice> FakeDevices::Open(const std::string& node, int* error)
{
    // Counts attempts, including those for an unknown node.
    ++hidOpens;
    const auto it = adapters.find(node);
    if (it == adapters.end()) {
        *error = platform::kErrorFileNotFound;
        return nullptr;
    }
    return std::make_unique<FakeHidDevice>(*it->second);
}

std::unique_ptr<platform::VolumeLock> FakeDevices::Lock(const std::string&, int* error)
{
    if (lockError != 0) {
        *error = lockError;
        return nullptr;
    }
    return std::make_unique<FakeVolumeLock>(dismountError);
}

std::vector<platform::DeviceEvent> FakeDevices::Drain()
{
    // Events are handed out once: a second call returns nothing until a test queues more.
    std::vector<platform::DeviceEvent> out(events.begin(), events.end());
    events.clear();
    return out;
}

int FakeDevices::Run(const std::vector<std::string>& argv, platform::ProcessResult& result)
{
    runs.push_back(argv);
    result = processResult;
    return 0;
}

disk::DiskSettings TestSettings()
{
    platform::Settings s;
    s.Set("disk", "default_master_password", kFactoryMaster);
    s.Set("disk", "default_user_password", kFactoryUser);
    s.Set("disk", "master_password_suffix", std::string(1, kSuffix));
    return disk::DiskSettings::From(s);
}

emulator::disk::AdapterState FactoryState()
{
    // The suffix is part of the master password before hashing but not of the user password, so a
    // master login has to append it to match.
    const std::string master = std::string(kFactoryMaster) + kSuffix;
    const std::string user = kFactoryUser;
    emulator::disk::AdapterState state;
    state.admin = emulator::disk::Sha256({reinterpret_cast<const std::uint8_t*>(master.data()), master.size()});
    state.user = emulator::disk::Sha256({reinterpret_cast<const std::uint8_t*>(user.data()), user.size()});
    return state;
}

FakeContext::FakeContext(disk::DiskSettings settings)
{
    auto owned = std::make_unique<FakeDevices>();
    // The pointer is taken before ownership moves into the context, and is valid only as long as
    // the context keeps the devices.
    devices = owned.get();
    context = std::make_shared<disk::DiskContext>(std::move(owned), std::move(settings), clock);
}

}  // namespace disktest
