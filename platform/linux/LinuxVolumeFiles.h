// Root files of a lettered volume: through the mount point when it is mounted, else
// with IsoRootFiles straight from a CD-ROM LUN's node.
#pragma once

#include "platform/DriveLetters.h"
#include "platform/VolumeFiles.h"

namespace platform {

class LinuxVolumeFiles final : public VolumeFiles {
public:
    explicit LinuxVolumeFiles(DriveLetters& letters) : letters_(letters) {}

    int ListRoot(char letter, std::vector<std::string>& names) override;
    int ReadRootFile(char letter, const std::string& name, std::size_t maxBytes,
                     std::vector<std::uint8_t>& out) override;

private:
    DriveLetters& letters_;
};

}  // namespace platform
