// The lock that keeps the settings sessions of all processes on one drive apart: a named
// mutex per drive serial in the settings' lock folder, waited for in real time.
#pragma once

#include <optional>

#include "frame/IDeviceWrapper.h"
#include "platform/NamedMutex.h"

namespace hiddenapi {

// Takes the lock of the wrapper's active drive into *held: 0; HIDDENAPI_E_BUSY when another
// session kept it past the wait; HIDDENAPI_E_INTERNAL when the settings or the lock folder
// cannot be had. A wait is told on the standard error, naming the drive.
int LockDrive(IDeviceWrapper& wrapper, std::optional<platform::NamedMutex>* held);

}  // namespace hiddenapi
