// The 5304 SDK's process-wide state, and the device object an API call builds for the
// drive its letter names. The calls run on the wrapper's worker thread, one at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "families/f5304/api/CUDVDevice_FPD.h"
#include "families/f5304/api/F5304Settings.h"
#include "platform/SecureBytes.h"
#include "sdk/commands/DOV_CTimer.h"
#include "sdk/services/CDeviceToken.h"

namespace f5304 {

inline constexpr std::size_t kTokenTableSize = 128;

struct SdkState {
    bool initialised = false;
    bool hidMode = false;  // pass-through not allowed: devices by their HID path
    bool forceHid = false;
    int tokenCount = 0;
    std::array<CDeviceToken, kTokenTableSize> tokens;
    std::optional<F5304Settings> settings;  // read by DOV_InitAPI
    platform::SecureBytes authKey;          // 64 bytes, or empty when none could be loaded
    platform::SecureBytes blockStaging;     // the CD-ROM block write's encrypted run, kept from call to call
    std::unique_ptr<DOV_CTimer> timer;

    FpdDeviceKeys Keys() const;
};

SdkState& Sdk();

// The token entry holding the letter among the first tokenCount (letters compared without
// regard to case), and the letter's LUN index in it; null when none.
CDeviceToken* FindToken(char letter, int* lunIndex = nullptr);

// A device object for one call, aimed at the letter's drive (by its HID path in HID mode).
class ApiDevice {
public:
    ApiDevice();
    // 0; 75 the SDK is not initialised; 20 HID mode and no token entry holds the letter.
    int Open(char letter);
    CUDVDevice_FPD& operator*() { return device_; }
    CUDVDevice_FPD* operator->() { return &device_; }

private:
    CUDVDevice_FPD device_;
};

}  // namespace f5304
