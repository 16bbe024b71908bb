// The HID form of a transport object: a target of kind 3 gets its command as HID reports
// (HidExchange.h), every other kind goes to SCSI pass-through.
#pragma once

#include "sdk/commands/CDeviceIO_SCSI.h"

class CDeviceIO_HID : public CDeviceIO_SCSI {
public:
    using CDeviceIO_SCSI::CDeviceIO_SCSI;

    // The entry of every command operation. Over HID the timeout bounds each report read.
    std::uint32_t Send(const std::uint8_t* cdb, std::uint8_t direction, std::uint8_t* buffer, std::uint32_t length,
                       std::uint32_t timeoutSeconds);
    // Sector streams (directions 0x80, 0x81) for HID targets only, else 1; 10 s per report read.
    std::uint32_t WriteStream(const std::uint8_t* cdb, std::uint8_t* buffer, std::uint32_t length);
    std::uint32_t ReadStream(const std::uint8_t* cdb, std::uint8_t* buffer, std::uint32_t length);
    // One command over HID to the node at path, in this object's header mode, under the
    // device's named mutex.
    std::uint32_t Exchange(const char* path, const std::uint8_t* cdb, std::uint8_t direction, std::uint32_t length,
                           std::uint8_t* buffer, std::uint32_t timeoutSeconds);
};
