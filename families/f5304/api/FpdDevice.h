// What the fingerprint command layer needs of a device object: its command path, the
// unlock and relock of the device-authentication state, the clock its waits use and the
// frame scrambler's taps. The SDK's device object implements it; tests play a drive.
#pragma once

#include <cstdint>

#include "platform/Clock.h"
#include "sdk/commands/CommandTarget.h"

namespace f5304 {

class FpdDevice : public CommandTarget {
public:
    // anyway: authenticate also when the device is already unlocked. The session key (16
    // bytes, *keyLength 16) when the unlock authenticated, else *keyLength 0. 0, or the
    // unlock's failure code (21, 70, 72, 73).
    virtual int UnlockWithDeviceKey(bool anyway, std::uint8_t* key, std::uint32_t* keyLength, std::uint8_t* lockState,
                                    std::uint32_t* firmwareClass) = 0;
    // The device-authentication state: 0 open, 1 locked, 2 and 3 unlocked; -1 unreadable.
    virtual int LockState() = 0;
    // Relocks a device found in that state: 2, 3 and an unreadable one (it may be an
    // unlocked one whose answer was lost) get the relock. 0, or 21 for an unreadable state.
    virtual int RelockFrom(int state) = 0;
    int Relock() { return RelockFrom(LockState()); }
    virtual platform::Clock& WaitClock() = 0;
    virtual std::uint32_t FrameTaps() const = 0;
};

}  // namespace f5304
