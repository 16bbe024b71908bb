// SCSI pass-through of the emulated backend.
#pragma once

#include "platform/ScsiPassThrough.h"
#include "platform/emulated/EmulatedTopology.h"
#include "platform/emulated/EmulatorConnection.h"

namespace platform::emulated {

class EmulatedScsi final : public ScsiPassThrough {
public:
    EmulatedScsi(EmulatorConnection& connection, EmulatedTopology& topology)
        : connection_(connection), topology_(topology)
    {
    }

    ScsiResult Execute(const std::string& target, std::span<const std::uint8_t> cdb, DataDirection direction,
                       std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override;

private:
    EmulatorConnection& connection_;
    EmulatedTopology& topology_;
};

// The result of a "scsi" reply. Data in go to the buffer only when they fit it, sense
// bytes beyond 32 are cut, and the bytes moved never exceed the buffer.
ScsiResult ReadScsiReply(const CborFields& reply, DataDirection direction, std::span<std::uint8_t> buffer);

}  // namespace platform::emulated
