// The emulator's state: the drives, armed faults, the command log, the request capture,
// volume locks and the event subscribers. Every request runs under Mutex(), one at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/CommandLog.h"
#include "emulator/Drive.h"
#include "emulator/FaultTable.h"
#include "emulator/ParkedAnswers.h"
#include "emulator/PlugCounter.h"
#include "emulator/RequestCapture.h"

namespace emulator {

struct LunRef {
    Drive* drive = nullptr;
    std::size_t index = 0;
};

class Emulator {
public:
    explicit Emulator(std::vector<std::unique_ptr<Drive>> drives) : drives_(std::move(drives)) {}

    std::mutex& Mutex() { return mutex_; }
    const std::vector<std::unique_ptr<Drive>>& Drives() const { return drives_; }
    FaultTable& Faults() { return faults_; }
    ParkedAnswers& Parks() { return parks_; }
    CommandLog& Log() { return log_; }
    RequestCapture& Capture() { return capture_; }
    bool VendorAccess() const { return vendorAccess_; }
    void SetVendorAccess(bool allowed) { vendorAccess_ = allowed; }

    Drive* BySerial(const std::string& serial) const;
    Drive* ByDeviceId(std::string_view id) const;
    Drive* ByHidNode(const std::string& node) const;
    std::optional<LunRef> ByTarget(std::string_view sgNode) const;
    std::optional<LunRef> ByVolumeNode(const std::string& node) const;

    // Attach (power on) and detach, with an event per lettered volume.
    void Plug(Drive& drive);
    void Unplug(Drive& drive);
    // Puts the drive back to its bank state (Drive::Reset): unplugged, its faults and
    // volume locks gone, then plugged again when the bank has it plugged.
    bool Reset(Drive& drive, std::string* error);
    // Drive::Save and Drive::Restore, each unplugged, its faults and volume locks gone, then
    // plugged again when the bank has it plugged, as Reset does.
    bool Save(Drive& drive, std::string* error);
    bool Restore(Drive& drive, std::string* error);
    // After a request: re-enumerates a drive whose model asked for it, and sends the
    // events of LUNs whose medium changed.
    void FinishRequest(Drive& drive);

    // Event subscribers by socket; one that cannot take an event is shut down.
    void Subscribe(int fd) { subscribers_.insert(fd); }
    // Moves before each event; subscribers get its memory file with the hello's answer.
    PlugCounter& Plugs() { return plugs_; }
    void Unsubscribe(int fd) { subscribers_.erase(fd); }

    // Exclusive volume locks, by node; 0 when another holder has the node.
    std::uint64_t LockVolume(const std::string& node, std::uint64_t session);
    std::optional<std::string> LockedNode(std::uint64_t lock, std::uint64_t session) const;
    void UnlockVolume(std::uint64_t lock);
    void ReleaseSession(std::uint64_t session);

    std::uint64_t NewId() { return nextId_++; }

private:
    // One event per lettered volume of the drive, or of those LUNs only.
    void Broadcast(const Drive& drive, const char* event, const std::set<std::size_t>* luns = nullptr);
    void Attach(Drive& drive);
    // Reset's frame around one of the drive's own steps (reset, save, restore).
    bool Replug(Drive& drive, bool (Drive::*step)(std::string*), std::string* error);

    std::mutex mutex_;
    std::vector<std::unique_ptr<Drive>> drives_;
    FaultTable faults_;
    ParkedAnswers parks_;
    CommandLog log_;
    RequestCapture capture_;
    bool vendorAccess_ = true;
    std::set<int> subscribers_;
    PlugCounter plugs_;
    struct VolumeLock {
        std::string node;
        std::uint64_t session;
    };
    std::map<std::uint64_t, VolumeLock> locks_;
    std::uint64_t nextId_ = 1;
};

// Names of the emulator's nodes (PROTOCOL.md).
std::string LunId(const Drive& drive, std::size_t index);
std::string SgNode(const Drive& drive, std::size_t index);
std::string HidNode(const Drive& drive);

}  // namespace emulator
