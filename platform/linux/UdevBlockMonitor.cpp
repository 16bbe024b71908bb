/*
 * Tells a poller whether block devices came or went since it last asked. The constructor opens a
 * udev netlink monitor limited to the block subsystem, and Take() empties its queue and boils the
 * events down to one bool. If the monitor cannot be set up, Take() answers true every time, so
 * changes are over-reported rather than missed.
 */
#include <libudev.h>

#include <cstring>

#include "platform/linux/BlockChanges.h"

namespace platform {
namespace {

class UdevBlockMonitor final : public BlockChanges {
public:
    UdevBlockMonitor() : udev_(udev_new())
    {
        if (!udev_) return;
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        // The filter goes in before receiving is enabled, so no event of another subsystem gets
        // queued. If either call fails, the monitor is dropped and Take() falls back to its
        // constant answer.
        if (monitor_ && (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "block", nullptr) < 0 ||
                         udev_monitor_enable_receiving(monitor_) < 0)) {
            udev_monitor_unref(monitor_);
            monitor_ = nullptr;
        }
    }
    UdevBlockMonitor(const UdevBlockMonitor&) = delete;
    UdevBlockMonitor& operator=(const UdevBlockMonitor&) = delete;
    ~UdevBlockMonitor() override
    {
        if (monitor_) udev_monitor_unref(monitor_);
        if (udev_) udev_unref(udev_);
    }

    bool Take() override
    {
        if (!monitor_) return true;
        bool changed = false;
        // The monitor's socket does not block: receiving stops when nothing is queued.
        while (udev_device* device = udev_monitor_receive_device(monitor_)) {
            const char* action = udev_device_get_action(device);
            // The loop goes on after the first match: events left queued would report the same
            // change again on the next call.
            if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0)) changed = true;
            udev_device_unref(device);
        }
        return changed;
    }

private:
    struct udev* udev_;
    udev_monitor* monitor_ = nullptr;
};

}  // namespace

std::unique_ptr<BlockChanges> MonitorBlockChanges()
{
    return std::make_unique<UdevBlockMonitor>();
}

}  // namespace platform
