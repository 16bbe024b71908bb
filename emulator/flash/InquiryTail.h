// The controller's signature in the vendor-specific bytes of a standard INQUIRY answer
// (from byte 36 on), which the host's drive probe looks for.
#pragma once

#include <optional>
#include <string_view>

#include "emulator/Drive.h"
#include "emulator/ScsiExchange.h"

namespace emulator::flash {

// The shared answer in full with `tail` after it, cut to the host's room; nothing for any
// other command, or when the bank's LUN gives a tail of its own.
std::optional<ScsiReply> InquiryWithTail(Drive& drive, const ScsiRequest& request, std::string_view tail);

}  // namespace emulator::flash
