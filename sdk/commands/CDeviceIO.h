// The transport object that command operations build, one per command: its Send is
// CDeviceIO_HID::Send.
#pragma once

#include "sdk/commands/CDeviceIO_Secure.h"
#include "sdk/commands/CommandTarget.h"

class CDeviceIO final : public CDeviceIO_Secure, public CommandTarget {
public:
    using CDeviceIO_Secure::CDeviceIO_Secure;

    std::uint32_t Send(const std::uint8_t* cdb, std::uint8_t direction, std::uint8_t* buffer, std::uint32_t length,
                       std::uint32_t timeoutSeconds) override
    {
        return CDeviceIO_HID::Send(cdb, direction, buffer, length, timeoutSeconds);
    }
};
