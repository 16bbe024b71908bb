// Range checks of the hidden area. Protected pages: `total` device pages, page 0 reserved,
// so caller page p is device page p + 1. Raw area: `size` sectors. 0, or 24 no such area,
// 25 first beyond the end, 26 count larger than the area, 27 range beyond the end.
#pragma once

#include <cstdint>

namespace f5104 {

std::uint32_t CheckPageBounds(std::uint32_t total, std::uint32_t first, std::uint32_t count);
std::uint32_t CheckSectorBounds(std::uint32_t size, std::uint32_t first, std::uint32_t count);

}  // namespace f5104
