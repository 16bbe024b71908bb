// The library's wrapper over its own SDK functions, the device clock, the settings of the
// environment and the SDK's administrator test.
#pragma once

#include "frame/IDeviceWrapper.h"

namespace f5104 {

// Null when the wrapper cannot be made.
IDeviceWrapper* CreateWrapper5104() noexcept;

}  // namespace f5104
