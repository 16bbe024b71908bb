// What is the disk family's adapter: a USB device with VID 5C2E and PID 0x6000. Vendor
// commands and HID opens go only to interfaces below such a device.
#pragma once

#include <cstdint>
#include <string>

#include "platform/UsbTopology.h"

namespace disk {

inline constexpr std::uint16_t kAdapterProductId = 0x6000;

bool IsAdapterIds(std::uint16_t vendorId, std::uint16_t productId);
// The snapshot's USB device of that id when it is an adapter, else null.
const platform::UsbDevice* AdapterUsbDevice(const platform::Topology& topology, const std::string& usbDeviceId);

}  // namespace disk
