/*
 * Turns block device changes into removal and arrival events by comparing sorted lists of lettered
 * volumes. The constructor takes the first list; Drain takes another only while a change is
 * pending and keeps the old one if the snapshot fails.
 */
#include "platform/linux/LinuxDeviceEvents.h"

#include <algorithm>
#include <iterator>

#include "platform/WinError.h"

namespace platform {

LinuxDeviceEvents::LinuxDeviceEvents(std::unique_ptr<BlockChanges> changes, UsbTopology& topology)
    : changes_(std::move(changes)), topology_(topology)
{
    // Emptied before the snapshot, so a change during it still shows at the next Drain.
    changes_->Take();
    pending_ = !TakeLettered(known_);
}

bool LinuxDeviceEvents::TakeLettered(std::vector<Lettered>& out)
{
    Topology t;
    if (topology_.Snapshot(t) != kErrorSuccess) return false;
    out.clear();
    for (const Volume& v : t.volumes) {
        if (v.letter != '\0') out.push_back({v.letter, v.lunId, v.node});
    }
    std::sort(out.begin(), out.end());
    return true;
}

std::vector<DeviceEvent> LinuxDeviceEvents::Drain()
{
    const std::lock_guard lock(mutex_);
    // Take stands first so that || cannot skip it.
    pending_ = changes_->Take() || pending_;
    std::vector<Lettered> now;
    if (!pending_ || !TakeLettered(now)) return {};
    pending_ = false;
    std::vector<Lettered> gone;
    std::vector<Lettered> came;
    std::set_difference(known_.begin(), known_.end(), now.begin(), now.end(), std::back_inserter(gone));
    std::set_difference(now.begin(), now.end(), known_.begin(), known_.end(), std::back_inserter(came));
    known_ = std::move(now);
    std::vector<DeviceEvent> events;
    // Removals go first: a drive replugged under the same letter gives removal, then arrival.
    for (const Lettered& v : gone) events.push_back({DeviceEvent::Kind::kRemoval, v.letter});
    for (const Lettered& v : came) events.push_back({DeviceEvent::Kind::kArrival, v.letter});
    return events;
}

}  // namespace platform
