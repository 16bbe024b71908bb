// Builds a wrapper of one build from the settings file (TOLVANE_CONF) and the device clock.
#pragma once

#include "families/f3111/FamilyTraits.h"
#include "frame/IDeviceWrapper.h"

namespace f3111 {

IDeviceWrapper* CreateWrapper3111() noexcept;
IDeviceWrapper* CreateWrapper3100() noexcept;

}  // namespace f3111
