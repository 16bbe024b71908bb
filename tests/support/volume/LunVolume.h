// The first MBR entry's volume in an emulated LUN's dump, as sfdisk, blkid and fsck.exfat
// see it.
#pragma once

#include <string>

#include "tests/support/TempFolder.h"
#include "tests/support/emulator/EmulatorProcess.h"
#include "tests/support/volume/VolumeOracle.h"

namespace volumetest {

// How many entries the table has, the first's place and type, its label and whether
// fsck.exfat finds it clean; label says why when there is no volume to look at.
struct LunVolume {
    std::size_t entries = 0;
    MbrPartition first;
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
    const auto table = Sfdisk(image);
    if (!table || table->partitions.empty()) {
        v.label = "no partition";
        return v;
    }
    v.entries = table->partitions.size();
    v.first = table->partitions.front();
    const auto volume = folder.Path() / "volume.img";
    if (!ExtractRange(image, v.first.start * 512, v.first.size * 512, volume)) {
        v.label = "no volume read";
        return v;
    }
    const auto tags = Blkid(volume);
    const auto label = tags.find("LABEL");
    v.label = label == tags.end() ? "" : label->second;
    v.exfatClean = FsckExfat(volume).Clean();
    return v;
}

}  // namespace volumetest
