// The 5104 SDK's process-wide state, one set per library. Two wrappers of one process share
// it, so every API function holds SdkLock() for its whole run.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/SecureBytes.h"
#include "sdk/commands/DOV_CTimer.h"
#include "sdk/services/CDeviceTokenList.h"

namespace f5104 {

inline constexpr std::uint32_t kSdkVersion = 0x20190912;

struct SdkState {
    bool initialised = false;
    bool hidOnly = false;  // pass-through not allowed: every device over its HID channel
    std::uint8_t forceHid = 0;
    std::uint32_t osClass = 0xFFFFFFFF;
    std::unique_ptr<DOV_CTimer> timer;  // the pause between listing attempts
    CDeviceTokenList* current = nullptr;
    std::uint32_t currentId = 0;  // id of the table the last listing filled; kept over restarts
    platform::SecureBytes blockStaging;  // the CD-ROM block write's run, kept from chunk to chunk
};

SdkState& Sdk();
std::unique_lock<std::recursive_mutex> SdkLock();

// Table A (id 0) or B (id 1).
CDeviceTokenList& Table(std::uint32_t id);

}  // namespace f5104
