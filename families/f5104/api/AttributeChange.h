// A change of a data partition's attributes or parameters under the write-protection
// exchange: the token's volume held unless kept mounted, domain 0 authorized (forced), the
// change, the LUN refreshed, then relock, release and settling.
#pragma once

#include <cstdint>
#include <functional>

#include "sdk/services/CUDVDevice.h"

namespace f5104 {

// change: true when the device took it (else 83). 0, 50 for a busy volume, the
// authentication's codes, or 83.
std::uint32_t ChangePartition(CUDVDevice& device, char token, bool keepMounted, std::uint8_t lun,
                              const std::function<bool()>& change);

}  // namespace f5104
