// Formatting a data partition after a password or size change, and the unit waits around it.
#pragma once

#include <chrono>
#include <cstdint>

#include "sdk/services/CUDVDevice.h"

namespace f5104 {

// An exFAT or FAT volume of `sectors` on the LUN, labelled (at most 11 characters; null is
// empty): 0, or 81.
std::uint32_t FormatPartition(const CUDVDevice& device, std::uint32_t sectors, std::uint8_t lun, const char* label,
                              bool exFat);

// TEST UNIT READY 10 x 200 ms, or a plain pause on a HID path.
void WaitForUnit(CUDVDevice& device, std::chrono::milliseconds hidPause);

// The partition's refresh: its flag set unless on a HID path.
void RefreshAfterChange(const CUDVDevice& device, std::uint8_t partition);

}  // namespace f5104
