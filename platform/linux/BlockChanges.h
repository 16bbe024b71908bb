// Whether block devices came or went: what tells the device events to look again.
#pragma once

#include <memory>

namespace platform {

class BlockChanges {
public:
    virtual ~BlockChanges() = default;
    // True when a block device was added or removed since the last call; never blocks.
    virtual bool Take() = 0;
};

// udev's monitor of the block subsystem. Without one (no netlink socket), every call
// answers true, so that the events are found by comparing snapshots each time.
std::unique_ptr<BlockChanges> MonitorBlockChanges();

}  // namespace platform
