// One listed device's logical units: its layout code and drive letters checked, then copied
// into its listing entry.
#pragma once

#include <cstdint>

#include "families/f3111/api/Dov32Records.h"
#include "sdk/services/CDeviceToken.h"

namespace f3111 {

// kDovOk with the entry and record.letterCount filled; kDovNoDevice for a layout code the
// SDK does not know on a drive seen as a disk (over HID it lists no units), or
// kDovListingFailed when the letters are not exactly the layout's units.
std::uint32_t FillListingLayout(CDeviceToken& record, bool hid, _TUDV32TokenListInfo& entry);

}  // namespace f3111
