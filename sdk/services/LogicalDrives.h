// The machine's drive letters as the letter table holds them now, with their drive types.
#pragma once

#include <array>
#include <cstdint>

namespace services {

// By letter A-Z: the drive type (2 removable, 3 fixed, 5 CD-ROM), 0 for no drive. All 0
// when the devices cannot be listed.
std::array<std::uint8_t, 26> LogicalDrives();

}  // namespace services
