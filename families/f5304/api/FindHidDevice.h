// Whether the devices of the HID listing answer over their HID channel: the readiness query
// of the SDK API, over the token entries it hands in (the array and its count together).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "families/f5304/api/CUDVDevice_FPD.h"
#include "sdk/commands/DiscoveredDevices.h"
#include "sdk/services/CDeviceToken.h"

namespace f5304 {

// What one HID pass found: the devices' count and, per device, the index among the entries
// given of the one listed for it (by serial; a device plugged in since takes the entry of a
// listed drive the pass did not find), or kUnlisted for one left to the next listing.
struct HidDevicesFound {
    static constexpr std::size_t kUnlisted = static_cast<std::size_t>(-1);
    std::uint32_t count = 0;
    std::array<std::size_t, DiscoveredDevices::kMaxDevices> entryOf{};
};

// The access test first; only when pass-through is not allowed, one HID-mode USB pass
// (otherwise false, found->count 0). Each device found is matched to an entry (above, each
// taken once); only matched entries are written: the device's identity (the one it reports
// now, else its other mode's), serial, HID path and header mode, then its letters, which must
// be letters (not all of the first four missing; else the entry keeps none), and its
// partition table must be readable. True when every device found has an entry and so set up.
bool FindHidDevice(CUDVDevice_FPD& device, std::span<CDeviceToken* const> entries, HidDevicesFound* found);

// Device `index` of the listing: the device aimed at the entry's HID path; when its LUNs do
// not all have letters, each LUN keeps its letter and those without one get the drive-less
// ids of the index (every LUN, by position, when none has a letter), the count the LUN
// count. True when its partition table can be read.
bool BindHidDevice(CUDVDevice_FPD& device, CDeviceToken& entry, std::uint32_t index);

}  // namespace f5304
