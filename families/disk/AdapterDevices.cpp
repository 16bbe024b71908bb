/*
 * Recognises the adapter by its vendor and product ids and finds it in a topology snapshot.
 */
#include "families/disk/AdapterDevices.h"

namespace disk {

bool IsAdapterIds(std::uint16_t vendorId, std::uint16_t productId)
{
    return vendorId == platform::kVardexVendorId && productId == kAdapterProductId;
}

const platform::UsbDevice* AdapterUsbDevice(const platform::Topology& topology, const std::string& usbDeviceId)
{
    for (const platform::UsbDevice& d : topology.devices) {
        // The first device with this id decides; the search does not go on.
        if (d.id == usbDeviceId) return IsAdapterIds(d.vendorId, d.productId) ? &d : nullptr;
    }
    return nullptr;
}

}  // namespace disk
