// The SDK's process-wide state: one set per library, no lock (the wrapper runs one call at
// a time). The two device tables are the services' TokenTable(0) and TokenTable(1).
#pragma once

#include <cstdint>

#include "sdk/services/CDeviceTokenList.h"
#include "sdk/services/DeviceFilter.h"

namespace f3111 {

inline constexpr std::uint32_t kSdkVersion = 0x20191209;

struct SdkState {
    bool initialised = false;
    bool hidOnly = false;    // pass-through is not allowed: every device over its HID channel
    bool forceHid = false;   // the caller asked for the HID channel
    CDeviceTokenList* current = nullptr;
};

SdkState& Sdk();

// The devices the SDK serves: controller ids 0x2275 and 0x2315, firmware type 0xFF0D and
// the LUN layouts 3, 7, 21, 28, 31 and 33.
const DeviceFilter& ServedDevices();

}  // namespace f3111
