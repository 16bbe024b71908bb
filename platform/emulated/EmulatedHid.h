// HID interfaces of the emulated backend: each open device is a handle in the emulator.
#pragma once

#include "platform/HidDevice.h"
#include "platform/emulated/EmulatedTopology.h"
#include "platform/emulated/EmulatorConnection.h"

namespace platform::emulated {

class EmulatedHidDevices final : public HidDevices {
public:
    EmulatedHidDevices(EmulatorConnection& connection, EmulatedTopology& topology)
        : connection_(connection), topology_(topology)
    {
    }

    // Only interfaces of admitted drives open (kErrorAccessDenied for others).
    std::unique_ptr<HidDevice> Open(const std::string& node, int* error) override;

private:
    EmulatorConnection& connection_;
    EmulatedTopology& topology_;
};

}  // namespace platform::emulated
