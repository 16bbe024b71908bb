// Whether the devices of the HID listing answer over their HID channel: the readiness query
// of the SDK API, over the token entries it hands in (the array and its count together).
#pragma once

#include <cstdint>
#include <span>

#include "families/f5304/api/CUDVDevice_FPD.h"
#include "sdk/services/CDeviceToken.h"

namespace f5304 {

// The access test first; only when pass-through is not allowed, one HID-mode USB pass
// (otherwise false, *count 0). *count: the devices it found. Device i's identity (the one it reports now,
// else its other mode's), serial, HID path and header mode go to entries[i] and the device,
// then its letters, which must be letters (not all of the first four missing), and its
// partition table must be readable. True when every device found was so set up; false at
// the first that was not, or that has no entry among those given.
bool FindHidDevice(CUDVDevice_FPD& device, std::span<CDeviceToken* const> entries, std::uint32_t* count);

// Device `index` of the listing: the device aimed at the entry's HID path; when its LUNs do
// not all have letters, the entry's letters become the drive-less ids of the index. True when
// its partition table can be read.
bool BindHidDevice(CUDVDevice_FPD& device, CDeviceToken& entry, std::uint32_t index);

}  // namespace f5304
