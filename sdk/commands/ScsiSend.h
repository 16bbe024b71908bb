// SCSI pass-through of one command block to the volume a drive letter names now, or to
// the volume behind an open handle. Results as CDeviceIO_SCSI::SptdByLetter gives them.
#pragma once

#include <cstdint>

#include "sdk/commands/CommandContext.h"
#include "sdk/commands/DeviceHandle.h"

struct ScsiRequest {
    const std::uint8_t* cdb = nullptr;
    std::uint8_t cdbLength = 12;
    std::uint8_t direction = 0;  // 0 out, 1 in, 2 none
    std::uint8_t* buffer = nullptr;
    std::uint32_t length = 0;
    std::uint32_t timeoutSeconds = 0;
};

// By letter, an INQUIRY that moved fewer bytes than asked is zero-filled to the length.
// A null context has no volumes: 2 once the request itself passed its checks.
std::uint32_t SendScsiToLetter(CommandContext* context, char letter, const ScsiRequest& request);
std::uint32_t SendScsiToHandle(CommandContext* context, DeviceHandle handle, const ScsiRequest& request);
