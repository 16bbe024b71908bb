// One walk over the device tree: the USB devices, their storage LUNs and volumes, and
// their HID interfaces. Whatever a device reports is checked first; a device that
// reports something out of range, or vanishes during the walk, is left out; one whose
// serial is longer than the bound also gets a line (ListingScope) naming it and why.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/UsbTopology.h"
#include "platform/linux/DeviceTree.h"
#include "platform/linux/LetterTable.h"
#include "platform/linux/MountInfo.h"

namespace platform {

struct ScannedTopology {
    Topology topology;  // volumes carry no letters yet
    // The letter-table key of each volume, in the same order; nothing for a disk
    // whose diskseq the kernel does not give (such a volume gets no letter).
    std::vector<std::optional<VolumeKey>> volumeKeys;
    std::vector<std::string> leftOut;  // the left-out lines of the devices the walk dropped
};

// Mass storage answers GET MAX LUN with 0 to 15; a higher unit number is refused.
inline constexpr unsigned kMaxLun = 15;

ScannedTopology ScanTopology(DeviceTree& tree, const std::vector<MountEntry>& mounts);

}  // namespace platform
