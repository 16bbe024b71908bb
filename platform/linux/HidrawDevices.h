// Opens hidraw nodes of USB devices that MayReceiveVendorCommands admits, and only
// when their report descriptor gives usable report lengths.
#pragma once

#include "platform/HidDevice.h"
#include "platform/linux/DeviceTree.h"
#include "platform/linux/Syscalls.h"
#include "platform/linux/UsbControl.h"

namespace platform {

class HidrawDevices final : public HidDevices {
public:
    HidrawDevices(Syscalls& calls, DeviceTree& tree, UsbControl& usb) : calls_(calls), tree_(tree), usb_(usb) {}

    std::unique_ptr<HidDevice> Open(const std::string& node, int* error) override;

private:
    Syscalls& calls_;
    DeviceTree& tree_;
    UsbControl& usb_;
};

}  // namespace platform
