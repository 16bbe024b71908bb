// Volume arrivals and removals, by drive letter, collected until the owner drains them.
#pragma once

#include <vector>

namespace platform {

struct DeviceEvent {
    enum class Kind { kArrival, kRemoval };
    Kind kind;
    char letter;  // upper case
};

class DeviceEvents {
public:
    virtual ~DeviceEvents() = default;
    // The events since the last call, oldest first; never blocks.
    virtual std::vector<DeviceEvent> Drain() = 0;
};

}  // namespace platform
