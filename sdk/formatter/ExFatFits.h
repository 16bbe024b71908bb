// Whether the plain exFAT format of a drive would make a volume of a size, asked of the
// format's own plan before anything on the drive changes.
#pragma once

#include <cstdint>

class CUDVDevice_Base;

namespace formatter {

// True when FormatExFatPlain with totalSectors would plan a volume on the device: the
// planner's refusal (a size too small behind the volume's offset, a plan leaving the
// target) is false. Reads the "RD" page for the alignment unit, as the format does.
bool ExFatFits(const CUDVDevice_Base& device, std::uint32_t totalSectors);

}  // namespace formatter
