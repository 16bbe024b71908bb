// A drive-letter target held for a format: its volume locked and dismounted, the device
// aimed at the volume's handle; released on destruction (unlocked, closed, the device aimed
// back at its letter). A caller's open handle or a HID path is used as it is, never closed.
#pragma once

#include <cstdint>

#include "sdk/commands/DeviceHandle.h"
#include "sdk/services/CUDVDevice.h"

namespace f5304 {

class FormatTargetHold {
public:
    explicit FormatTargetHold(CUDVDevice& device) : device_(device) {}
    ~FormatTargetHold();
    FormatTargetHold(const FormatTargetHold&) = delete;
    FormatTargetHold& operator=(const FormatTargetHold&) = delete;

    // 0; 1 for a target the formatter cannot write to (kinds other than 1 to 3); 50 when the
    // letter's volume cannot be locked or dismounted (nothing is then written).
    std::uint32_t Take();

private:
    CUDVDevice& device_;
    char letter_ = 0;
    DeviceHandle handle_ = kNoHandle;
    bool held_ = false;
};

}  // namespace f5304
