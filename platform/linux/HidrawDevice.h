// One HID interface through its hidraw node. Reports keep the Windows form: byte 0 is
// the report ID, 0 for devices without IDs, whose input reports hidraw hands over
// without it. Indexed strings come from the USB device through UsbControl.
#pragma once

#include "platform/HidDevice.h"
#include "platform/linux/FileHandle.h"
#include "platform/linux/HidReportDescriptor.h"
#include "platform/linux/Syscalls.h"
#include "platform/linux/UsbControl.h"

namespace platform {

class HidrawDevice final : public HidDevice {
public:
    HidrawDevice(Syscalls& calls, UsbControl& usb, FileHandle fd, const HidReportLayout& layout,
                 HidAttributes attributes, UsbAddress address);

    HidCaps Caps() const override;
    HidAttributes Attributes() const override { return attributes_; }
    int Write(std::span<const std::uint8_t> report, std::size_t& written) override;
    int Read(std::span<std::uint8_t> report, std::chrono::milliseconds timeout, std::size_t& read) override;
    int SetFeature(std::span<const std::uint8_t> report) override;
    int GetFeature(std::span<std::uint8_t> report) override;
    int GetIndexedString(std::uint8_t index, std::span<std::uint8_t> buffer) override;
    void DrainInput() override;

private:
    // One queued input report in Windows form; -errno (-EAGAIN when none is queued).
    ssize_t ReadQueued(std::span<std::uint8_t> report);

    Syscalls& calls_;
    UsbControl& usb_;
    FileHandle fd_;
    HidReportLayout layout_;
    HidAttributes attributes_;
    UsbAddress address_;
};

}  // namespace platform
