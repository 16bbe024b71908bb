// Listing the fingerprint drives over the USB tree, where pass-through is not allowed: the
// controller's devices the VID/PID filter admits, switched into their HID mode, matched to
// their HID interface and to the drive letters of their LUNs.
#pragma once

#include <cstdint>
#include <span>

#include "families/f5304/api/CUDVDevice_FPD.h"
#include "sdk/services/CDeviceToken.h"
#include "sdk/services/DeviceFilter.h"

namespace f5304 {

// The entries made, one per device the two-pass scan finds (up to 32), from entries[0] on,
// cleared first: VID and PID (the identity it reports now), serial, HID path and header mode,
// the string-descriptor characters, and its drive letters and their number. Devices beyond
// the entries given are left out; 0 when the filter cannot be set or the scan fails. The
// device ends aimed at the last entry's HID path.
std::uint32_t ScanUsbTree(CUDVDevice_FPD& device, std::span<CDeviceToken> entries, const DeviceFilter& filter);

}  // namespace f5304
