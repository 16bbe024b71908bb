// Where the drive scan gets its facts: the attached USB storage devices with their
// drive letters, whether a letter is a CD-ROM, and the files in a letter's root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

struct UsbDrive {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string letters;  // the device's drive letters, in the scanner's order
};

class DriveSource {
public:
    virtual ~DriveSource() = default;

    // Every USB storage device with at least one letter; false when the scan failed.
    virtual bool ListDrives(std::vector<UsbDrive>& out) = 0;
    // The letter's root is a CD-ROM drive.
    virtual bool IsCdRomDrive(char letter) = 0;
    // The names in the letter's root (0 or a platform::WinError code).
    virtual int ListRoot(char letter, std::vector<std::string>& names) = 0;
    // A root file, its name compared without regard to case; a file larger than
    // maxBytes is refused with platform::kErrorInsufficientBuffer.
    virtual int ReadRootFile(char letter, const std::string& name, std::size_t maxBytes,
                             std::vector<std::uint8_t>& out) = 0;
};

}  // namespace tolvane
