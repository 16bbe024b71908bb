/*
 * Copies the finder's parallel result arrays into token entries, with one index standing for the
 * same device in each array. The filter goes in through its own call first, since the finder is
 * not handed it. Each entry must have its identity and serial before its drive letters are looked
 * up by them.
 */
#include "families/f5304/api/ScanUsbTree.h"

#include <algorithm>
#include <cstring>

#include "families/f5304/api/TokenDriveLetters.h"
#include "sdk/commands/CUsbDeviceFinder.h"
#include "sdk/commands/VidPidFilter.h"

namespace f5304 {

std::uint32_t ScanUsbTree(CUDVDevice_FPD& device, std::span<CDeviceToken> entries, const DeviceFilter& filter)
{
    if (SetVidPidFilter(filter.vendorIds, filter.productIds, filter.pairCount) != 0) return 0;
    DiscoveredDevices found;
    CUsbDeviceFinder finder;
    if (finder.Scan(&found) != 0) return 0;
    // The shorter of the two lists bounds the loop: 5 devices found with 3 entries given makes n =
    // 3.
    const std::uint32_t n = std::min<std::uint32_t>(found.count, static_cast<std::uint32_t>(entries.size()));
    for (std::uint32_t i = 0; i < n; ++i) {
        CDeviceToken& entry = entries[i];
        entry.Clear();
        entry.vid = found.deviceIds[i].vendorId;
        entry.pid = found.deviceIds[i].productId;
        std::memcpy(entry.serial, found.serials[i].data(), sizeof entry.serial);
        std::memcpy(entry.hidPath, found.hidPaths[i].data(), DiscoveredDevices::kPathSize);
        entry.channelMode = found.family[i];
        std::memcpy(entry.usbLocation, found.marks[i].data(), found.marks[i].size());
        device.SetTargetPathMode(entry.hidPath, CDeviceToken::kPathSize, entry.channelMode);
        // A failed letter lookup does not drop the device: the entry stays as filled so far and
        // still counts in n.
        if (const auto letters = MapDriveLetters(entry)) {
            std::memcpy(entry.letters, letters->letters.data(), sizeof entry.letters);
            entry.letterCount = letters->count;
        }
    }
    return n;
}

}  // namespace f5304
