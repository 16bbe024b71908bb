// Arrivals and removals of lettered volumes, found by comparing a snapshot taken after
// block devices changed with the one before. The first snapshot is taken on creation.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DeviceEvents.h"
#include "platform/UsbTopology.h"
#include "platform/linux/BlockChanges.h"

namespace platform {

class LinuxDeviceEvents final : public DeviceEvents {
public:
    LinuxDeviceEvents(std::unique_ptr<BlockChanges> changes, UsbTopology& topology);

    std::vector<DeviceEvent> Drain() override;

private:
    struct Lettered {
        char letter;
        std::string lunId;  // a replugged drive's LUN has a new id
        std::string node;
        auto operator<=>(const Lettered&) const = default;
    };

    bool TakeLettered(std::vector<Lettered>& out);

    std::mutex mutex_;
    std::unique_ptr<BlockChanges> changes_;
    UsbTopology& topology_;
    std::vector<Lettered> known_;
    bool pending_ = false;  // a change seen while no snapshot could be taken
};

}  // namespace platform
