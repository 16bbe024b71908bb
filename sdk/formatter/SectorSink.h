// Where a format's sectors go: the drive's vendor or secure commands, or an image file.
#pragma once

#include <cstdint>

namespace formatter {

class SectorSink {
public:
    virtual ~SectorSink() = default;
    // count sectors from data (count × 512 bytes) to sectors first onwards: 0 or the failure's code.
    virtual int WriteSectors(std::uint32_t first, std::uint32_t count, const std::uint8_t* data) = 0;
    // Has the controller zero count sectors from first: 0 or the failure's code.
    virtual int ClearSectors(std::uint32_t first, std::uint32_t count) = 0;
};

}  // namespace formatter
