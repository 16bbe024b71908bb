/*
 * Joins two lists of the snapshot: the HID node gives a USB device id, and the id gives the
 * serial, with the node compared exactly.
 */
#include "families/disk/FindUsbDeviceTree.h"

namespace disk {

std::string FindUsbDeviceTree(const platform::Topology& topology, const std::string& hidPath)
{
    for (const platform::HidInterface& hid : topology.hids) {
        if (hid.node != hidPath) continue;
        for (const platform::UsbDevice& device : topology.devices) {
            if (device.id == hid.usbDeviceId) return device.serial;
        }
    }
    return {};
}

}  // namespace disk
