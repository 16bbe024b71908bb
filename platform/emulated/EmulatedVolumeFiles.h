// Root files of a lettered volume in the emulator: volumes there are never mounted, so
// only a CD-ROM LUN has readable files, read with libiso9660 from its image file.
#pragma once

#include "platform/DriveLetters.h"
#include "platform/VolumeFiles.h"

namespace platform::emulated {

class EmulatedVolumeFiles final : public VolumeFiles {
public:
    explicit EmulatedVolumeFiles(DriveLetters& letters) : letters_(letters) {}

    int ListRoot(char letter, std::vector<std::string>& names) override;
    int ReadRootFile(char letter, const std::string& name, std::size_t maxBytes,
                     std::vector<std::uint8_t>& out) override;

private:
    // The CD-ROM image behind the letter; empty with *error set when there is none.
    std::string CdImage(char letter, int* error);

    DriveLetters& letters_;
};

}  // namespace platform::emulated
