// The information pages the formatter reads through a device object.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sdk/services/CUDVDevice_Base.h"

namespace formatter {

using DevicePage = std::array<std::uint8_t, CUDVDevice_Base::kPageSize>;

// A page read through the device object (null tag: the untagged page); all zero when the
// read fails.
DevicePage ReadDevicePage(const CUDVDevice_Base& device, const char* tag);
// The bytes of the "RD" page a read gives: 512 over HID, the whole page otherwise.
std::size_t RdPageBytes(const CUDVDevice_Base& device);
// The "RD" page's alignment unit (RdAlignmentUnit); 0 when it gives none or cannot be read.
std::uint32_t ReadRdAlignmentUnit(const CUDVDevice_Base& device);

}  // namespace formatter
