// The process-wide filter of USB discovery: the vendor and product IDs it admits.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kMaxFilterEntries = 256;

// Replaces the filter with count pairs (the low 16 bits of each element): 0, or 1 when
// count exceeds 256 (the filter is then left as it was).
std::uint32_t SetVidPidFilter(const std::uint32_t* vendorIds, const std::uint32_t* productIds, std::uint32_t count);

// IDs both 0: no; an empty filter: yes; else an entry with this vendor ID and this product
// ID, or one whose product ID with its top four bits made 0xE is this one (the device's
// other USB mode: 0x3111 admits 0xE111).
bool VidPidFilterAdmits(std::uint16_t vendorId, std::uint16_t productId);
