// What a SCSI request is answered, and that answer as the reply frame the host reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "emulator/ScsiExchange.h"
#include "platform/SecureBytes.h"

namespace emulator {

struct ScsiAnswer {
    ScsiReply reply;
    platform::DataDirection direction = platform::DataDirection::kNone;
    std::size_t dataInLength = 0;   // the room the host gave for data in
    std::size_t dataOutLength = 0;  // the data out it sent
};

// The reply frame, with the request's id: {"code"} alone for a command that did not
// complete, else "code", "sense", "status", "transferred" and for data in "data" (cut to
// the host's room). False when it is longer than a frame may be.
bool EncodeScsiAnswer(const ScsiAnswer& answer, std::optional<std::uint64_t> id, platform::SecureBytes& frame);

}  // namespace emulator
