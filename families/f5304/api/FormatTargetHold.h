// A drive-letter target held for a format: the volume locked and dismounted, the device
// aimed at the volume's handle; released on destruction (unlocked once, closed, the device
// aimed back at its own letter). A caller's open handle or a HID path is used as it is,
// never closed.
#pragma once

#include <cstdint>

#include "sdk/commands/DeviceHandle.h"
#include "sdk/services/CUDVDevice.h"

namespace f5304 {

class FormatTargetHold {
public:
    static constexpr std::uint32_t kBusy = 50;  // the volume is held or kept mounted by another

    explicit FormatTargetHold(CUDVDevice& device) : device_(device) {}
    ~FormatTargetHold();
    FormatTargetHold(const FormatTargetHold&) = delete;
    FormatTargetHold& operator=(const FormatTargetHold&) = delete;

    // Holds the volume of `volumeLetter`. 0, also for no letter or a letter without a volume
    // (nothing mounted to keep from the writes; the device keeps its target); 1 for a target
    // the formatter cannot write to (kinds other than 1 to 3); 50 when the volume is held or
    // kept mounted by another (nothing is then written).
    std::uint32_t Take(char volumeLetter);

private:
    CUDVDevice& device_;
    char letter_ = 0;
    DeviceHandle handle_ = kNoHandle;
    bool held_ = false;
};

}  // namespace f5304
