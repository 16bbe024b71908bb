// FAT volume IDs (BS_VolID).
#pragma once

#include <cstdint>

namespace formatter {

// A new ID for each format, from this library's own generator, seeded once from the
// platform's secure random source: the process's rand() state is neither used nor changed.
std::uint32_t NewFatVolumeId();

}  // namespace formatter
