// The serial number of the USB device that a HID interface belongs to: the key by which
// the wrapper knows a drive and the adapter tracker finds its letters.
#pragma once

#include <string>

#include "platform/UsbTopology.h"

namespace disk {

// Empty when no USB device of the snapshot holds the HID node.
std::string FindUsbDeviceTree(const platform::Topology& topology, const std::string& hidPath);

}  // namespace disk
