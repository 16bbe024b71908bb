// The first MBR entry's volume in an emulated LUN's dump, read with sfdisk, blkid and
// fsck.exfat.
#pragma once

#include <string>

#include "tests/f5104/Shell.h"
#include "tests/support/TempFolder.h"
#include "tests/support/emulator/EmulatorProcess.h"

namespace f5104test {

// How many entries the table has, where the first starts, its label and whether
// fsck.exfat finds it clean.
struct LunVolume {
    std::size_t entries = 0;
    unsigned long start = 0;
    std::string label;
    bool exfatClean = false;
};

inline LunVolume VolumeOnLun(emutest::EmulatorProcess& emu, const std::string& serial, const std::string& lun)
{
    LunVolume v;
    testsupport::TempFolder folder;
    const auto image = folder.Path() / "lun.img";
    if (!emu.Dump(serial, lun, image)) {
        v.label = "no dump: " + emu.LastError();
        return v;
    }
    const std::string sfdisk = Shell("sfdisk -d " + image.string());
    for (std::size_t at = sfdisk.find("start="); at != std::string::npos; at = sfdisk.find("start=", at + 1)) {
        if (v.entries++ == 0) v.start = std::stoul(sfdisk.substr(at + 6));
    }
    if (v.entries == 0) {
        v.label = "no partition: " + sfdisk;
        return v;
    }
    const auto volume = folder.Path() / "volume.img";
    Shell("dd if=" + image.string() + " of=" + volume.string() + " bs=512 skip=" + std::to_string(v.start) +
          " status=none");
    v.label = Shell("blkid -s LABEL -o value " + volume.string());
    v.exfatClean = Shell("fsck.exfat -n " + volume.string() + " >/dev/null 2>&1; echo status=$?") == "status=0\n";
    return v;
}

}  // namespace f5104test
