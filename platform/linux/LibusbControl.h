// UsbControl over libusb-1.0: each request opens the device by its bus and address
// (no interface is claimed, so the kernel's drivers keep the device).
#pragma once

#include <mutex>

#include "platform/linux/UsbControl.h"

struct libusb_context;

namespace platform {

class LibusbControl final : public UsbControl {
public:
    // libusb starts at the first request; when it cannot, every request fails.
    LibusbControl() = default;
    LibusbControl(const LibusbControl&) = delete;
    LibusbControl& operator=(const LibusbControl&) = delete;
    ~LibusbControl() override;

    int GetStringDescriptor(const UsbAddress& at, std::uint8_t index, std::uint16_t langId, std::uint16_t maxLength,
                            std::vector<std::uint8_t>& reply) override;
    int Reset(const UsbAddress& at) override;

private:
    libusb_context* Context();

    std::once_flag started_;
    libusb_context* context_ = nullptr;
};

}  // namespace platform
