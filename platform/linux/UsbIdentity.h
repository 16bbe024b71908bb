// The USB device a device node belongs to: what decides whether vendor commands and
// HID opens may go to it, and where its string descriptors are asked for.
#pragma once

#include <optional>
#include <string>

#include "platform/linux/DeviceTree.h"
#include "platform/linux/UsbControl.h"

namespace platform {

struct UsbIdentity {
    UsbAddress address;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string serial;
};

// From a usb_device node of the tree; nothing when its attributes are missing or unfit.
std::optional<UsbIdentity> UsbIdentityOf(DeviceTree& tree, const DeviceNode& usbDevice);
// The USB device above the device with this character-device number.
std::optional<UsbIdentity> UsbIdentityOfCharDevice(DeviceTree& tree, unsigned major, unsigned minor);
// The USB device with this port path.
std::optional<UsbIdentity> UsbIdentityById(DeviceTree& tree, const std::string& usbDeviceId);

}  // namespace platform
