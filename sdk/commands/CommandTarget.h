// Where the command layer hands a 12-byte command block and its data: a transport object
// (CDeviceIO) or a device object of a family that carries its own target.
#pragma once

#include <cstdint>

class CommandTarget {
public:
    virtual ~CommandTarget() = default;

    // Sends the 12 bytes at cdb with direction (TransferDirection), length bytes of buffer
    // (read for data out, written for data in) and a timeout in seconds.
    // 0, or the transport's code (TransportConstants.h, Windows-style errors, the negated SCSI status).
    virtual std::uint32_t Send(const std::uint8_t* cdb, std::uint8_t direction, std::uint8_t* buffer,
                               std::uint32_t length, std::uint32_t timeoutSeconds) = 0;
};
