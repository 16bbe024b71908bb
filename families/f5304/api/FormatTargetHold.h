// A volume held for a format: locked and dismounted, a drive-letter target aimed at the
// volume's handle, a HID path kept as it is (its commands do not pass through the volume);
// released on destruction (unlocked once, closed, a letter target aimed back at its own
// letter). A caller's open handle is used as it is, never closed.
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

    // Holds the volume of `volumeLetter` for a letter or HID target. 0, also for no letter,
    // a letter without a volume (nothing mounted to keep from the writes; the device keeps
    // its target) or a handle target; 1 for a target the formatter cannot write to (kinds
    // other than 1 to 3); 50 when the volume is held or kept mounted by another (nothing is
    // then written).
    std::uint32_t Take(char volumeLetter);

private:
    CUDVDevice& device_;
    char letter_ = 0;  // the letter target aimed at the held handle; 0 for none
    DeviceHandle handle_ = kNoHandle;
    bool held_ = false;
};

}  // namespace f5304
