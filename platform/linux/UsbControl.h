// Control requests to a USB device's default pipe: what string descriptors and the
// mode-switch knock need. Behind an interface so that tests can play the device.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

struct UsbAddress {
    unsigned bus = 0;
    unsigned device = 0;  // the address the host gave it on that bus
};

class UsbControl {
public:
    virtual ~UsbControl() = default;
    // GET_DESCRIPTOR(STRING, index, langId) for up to maxLength bytes, the reply as
    // received. 0 or a WinError code.
    virtual int GetStringDescriptor(const UsbAddress& at, std::uint8_t index, std::uint16_t langId,
                                    std::uint16_t maxLength, std::vector<std::uint8_t>& reply) = 0;
    // Resets the port; the device enumerates again.
    virtual int Reset(const UsbAddress& at) = 0;
};

}  // namespace platform
