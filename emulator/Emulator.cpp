/*
 * Finds drives and LUNs by the node names built here, moves drives through plugging and
 * unplugging, and holds the volume locks. SgNode and HidNode compose names that ByTarget and
 * ByHidNode take apart again, so both sides must change together. A plug change first sets the
 * drive's flag and then goes through Broadcast to the subscribers' sockets. Nothing here takes the
 * mutex, so the caller must already hold it.
 */
#include "emulator/Emulator.h"

#include <sys/socket.h>

#include <charconv>
#include <string_view>

#include "platform/emulated/TopologyReply.h"
#include "platform/emulated/WireFrames.h"

namespace emulator {

std::string LunId(const Drive& drive, std::size_t index)
{
    return drive.DeviceId() + ":" + std::to_string(index);
}

std::string SgNode(const Drive& drive, std::size_t index)
{
    return platform::emulated::kSgNodePrefix + LunId(drive, index);
}

std::string HidNode(const Drive& drive)
{
    return platform::emulated::kHidNodePrefix + drive.DeviceId();
}

Drive* Emulator::BySerial(const std::string& serial) const
{
    for (const auto& d : drives_) {
        if (d->Serial() == serial) return d.get();
    }
    return nullptr;
}

Drive* Emulator::ByDeviceId(std::string_view id) const
{
    for (const auto& d : drives_) {
        if (d->DeviceId() == id) return d.get();
    }
    return nullptr;
}

// A node is found only while the drive's HID side is attached; ByTarget makes no such check on the
// drive it finds.
Drive* Emulator::ByHidNode(const std::string& node) const
{
    const std::string_view prefix = platform::emulated::kHidNodePrefix;
    if (!node.starts_with(prefix)) return nullptr;
    const std::string_view id = std::string_view(node).substr(prefix.size());
    for (const auto& d : drives_) {
        if (d->HidAttached() && d->DeviceId() == id) return d.get();
    }
    return nullptr;
}

std::optional<LunRef> Emulator::ByTarget(std::string_view sgNode) const
{
    // SgNode is the prefix, the drive's id, ':' and the LUN's index (no ':' in it): only
    // the drive the middle names can match. Asked for every command.
    const std::string_view prefix = platform::emulated::kSgNodePrefix;
    // The last colon splits the name, so a device id such as "a:b" with LUN 1 ("a:b:1") still
    // yields "a:b" and "1".
    const std::size_t colon = sgNode.rfind(':');
    // A colon inside the prefix would make the length in the next substr wrap around, hence the
    // last test.
    if (!sgNode.starts_with(prefix) || colon == std::string_view::npos || colon < prefix.size()) return std::nullopt;
    Drive* drive = ByDeviceId(sgNode.substr(prefix.size(), colon - prefix.size()));
    if (drive == nullptr) return std::nullopt;
    // The index as SgNode writes it: decimal digits without a leading zero.
    const std::string_view index = sgNode.substr(colon + 1);
    std::size_t i = 0;
    const auto [end, error] = std::from_chars(index.data(), index.data() + index.size(), i);
    // An empty index or one too large for size_t sets error, "1x" stops before the end, and "01"
    // has a leading zero; "0" itself passes.
    if (error != std::errc() || end != index.data() + index.size() || (index.size() > 1 && index[0] == '0') ||
        i >= drive->LunCount()) {
        return std::nullopt;
    }
    return LunRef{drive, i};
}

// A volume's node is the path of the LUN's backing file; unplugged drives are searched too.
std::optional<LunRef> Emulator::ByVolumeNode(const std::string& node) const
{
    for (const auto& d : drives_) {
        for (std::size_t i = 0; i < d->LunCount(); ++i) {
            if (d->Lun(i).File() == node) return LunRef{d.get(), i};
        }
    }
    return std::nullopt;
}

void Emulator::Broadcast(const Drive& drive, const char* event, const std::set<std::size_t>* luns)
{
    for (std::size_t i = 0; i < drive.LunCount(); ++i) {
        const std::string& letter = drive.LunConfig(i).letter;
        if (letter.empty() || (luns && !luns->count(i))) continue;
        const auto frame = platform::emulated::EncodeFrame({{"event", event}, {"letter", letter}, {"serial", drive.Serial()}});
        // The counter moves once per lettered volume, even with no subscribers, and before the
        // send, so whoever receives the frame finds it already moved.
        plugs_.Bump();
        for (auto it = subscribers_.begin(); it != subscribers_.end();) {
            // Requests run one at a time, so a blocking send to one slow subscriber would hold up
            // the rest. A partial send counts as failure too, since the next frame would land in
            // the middle of this one.
            const ssize_t n = ::send(*it, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n == static_cast<ssize_t>(frame.size())) {
                ++it;
                continue;
            }
            ::shutdown(*it, SHUT_RDWR);  // the server's loop closes it
            it = subscribers_.erase(it);
        }
    }
}

// The model hears of the power before the arrival goes out, so it is ready when the host reacts.
// Attach on its own skips PoweredOn, which is how Replug and FinishRequest bring a drive back.
void Emulator::Plug(Drive& drive)
{
    if (drive.Plugged()) return;
    drive.Model()->PoweredOn(drive);
    Attach(drive);
}

void Emulator::Attach(Drive& drive)
{
    drive.SetPlugged(true);
    Broadcast(drive, "arrival");
}

void Emulator::Unplug(Drive& drive)
{
    if (!drive.Plugged()) return;
    drive.SetPlugged(false);
    Broadcast(drive, "removal");
}

bool Emulator::Replug(Drive& drive, bool (Drive::*step)(std::string*), std::string* error)
{
    // Unplugging comes first so that the removal events are sent from the LUNs as they were before
    // the step.
    Unplug(drive);
    faults_.Clear(drive.Serial());
    std::erase_if(locks_, [&](const auto& entry) {
        // A lock records only its node, so its drive is found through the LUN files; this has to
        // happen before the step works on the drive.
        const auto lun = ByVolumeNode(entry.second.node);
        return lun && lun->drive == &drive;
    });
    // A failed step leaves the drive unplugged, with its faults and locks already gone.
    if (!(drive.*step)(error)) return false;
    if (drive.Config().plugged) Attach(drive);
    return true;
}

bool Emulator::Reset(Drive& drive, std::string* error)
{
    return Replug(drive, &Drive::Reset, error);
}

bool Emulator::Save(Drive& drive, std::string* error)
{
    return Replug(drive, &Drive::Save, error);
}

bool Emulator::Restore(Drive& drive, std::string* error)
{
    // Without a saved copy it refuses, and the drive stays as it is, plugged and armed.
    if (!drive.HasSaved()) return drive.Restore(error);
    return Replug(drive, &Drive::Restore, error);
}

void Emulator::FinishRequest(Drive& drive)
{
    // Taken before the reattach test, because a reattach sends events for every lettered volume
    // and so covers these changes as well.
    const std::set<std::size_t> changed = drive.TakeMediaChanges();
    if (drive.TakeReattach()) {
        Unplug(drive);
        Attach(drive);
    } else if (!changed.empty() && drive.Plugged()) {
        Broadcast(drive, "removal", &changed);
        Broadcast(drive, "arrival", &changed);
    }
}

// Returns 0 for a node already locked, even by the same session; real ids start at 1, so the two
// cannot be confused.
std::uint64_t Emulator::LockVolume(const std::string& node, std::uint64_t session)
{
    for (const auto& [id, lock] : locks_) {
        if (lock.node == node) return 0;
    }
    const std::uint64_t id = NewId();
    locks_[id] = {node, session};
    return id;
}

std::optional<std::string> Emulator::LockedNode(std::uint64_t lock, std::uint64_t session) const
{
    const auto it = locks_.find(lock);
    if (it == locks_.end() || it->second.session != session) return std::nullopt;
    return it->second.node;
}

// An id that is already gone, say because Replug dropped the lock, is simply ignored.
void Emulator::UnlockVolume(std::uint64_t lock)
{
    locks_.erase(lock);
}

void Emulator::ReleaseSession(std::uint64_t session)
{
    std::erase_if(locks_, [&](const auto& entry) { return entry.second.session == session; });
}

}  // namespace emulator
