/*
 * Lists and reads the root files of a lettered CD-ROM. Both calls have CdImage turn the letter
 * into the LUN's block node, then open that path with IsoRootFiles for this one operation.
 */
#include "platform/emulated/EmulatedVolumeFiles.h"

#include "platform/IsoRootFiles.h"
#include "platform/WinError.h"

namespace platform::emulated {

std::string EmulatedVolumeFiles::CdImage(char letter, int* error)
{
    const auto target = letters_.Resolve(letter);
    // Type 5 is the CD-ROM device type in SCSI; other LUNs are reported like an unknown letter.
    if (!target || target->lun.scsiType != 5) {
        *error = kErrorFileNotFound;
        return {};
    }
    return target->lun.blockNode;
}

int EmulatedVolumeFiles::ListRoot(char letter, std::vector<std::string>& names)
{
    int error = 0;
    const std::string image = CdImage(letter, &error);
    return image.empty() ? error : IsoRootFiles(image).List(names);
}

int EmulatedVolumeFiles::ReadRootFile(char letter, const std::string& name, std::size_t maxBytes,
                                      std::vector<std::uint8_t>& out)
{
    int error = 0;
    const std::string image = CdImage(letter, &error);
    return image.empty() ? error : IsoRootFiles(image).Read(name, maxBytes, out);
}

}  // namespace platform::emulated
