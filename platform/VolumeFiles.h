// Files in the root folder of a lettered volume: through its mount point when it is
// mounted, else straight from the medium (ISO 9660 on a CD-ROM LUN).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class VolumeFiles {
public:
    virtual ~VolumeFiles() = default;
    // The names in the root folder of the letter's volume (0 or a WinError code).
    virtual int ListRoot(char letter, std::vector<std::string>& names) = 0;
    // A root file, its name compared without regard to case. A file larger than
    // maxBytes is refused with kErrorInsufficientBuffer.
    virtual int ReadRootFile(char letter, const std::string& name, std::size_t maxBytes,
                             std::vector<std::uint8_t>& out) = 0;
};

}  // namespace platform
