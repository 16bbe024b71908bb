// USB discovery: a snapshot of the attached devices, of which those the filter admits and
// whose string descriptor 4 names a controller family are recorded; a device not yet in
// its HID mode is switched by a knock, and each is given its HID interface node.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "sdk/commands/CommandContext.h"
#include "sdk/commands/DOV_CTimer.h"
#include "sdk/commands/DiscoveredDevices.h"

class CUsbDeviceFinder {
public:
    // On the process's command context.
    CUsbDeviceFinder();
    explicit CUsbDeviceFinder(std::shared_ptr<CommandContext> context);
    ~CUsbDeviceFinder();

    void Reset();
    // 0; 2 the first walk (without HID mode) failed; 3 it found nothing, or the walk in
    // HID mode failed or found nothing. On success the table is copied to out.
    std::uint32_t Scan(DiscoveredDevices* out);
    // One walk: 0 or the snapshot's error. In HID mode devices are switched and given their
    // HID node (a device without one within 20 tries fails the walk with 3).
    std::uint32_t Walk(bool hidMode);
    const DiscoveredDevices& Table() const { return table_; }

private:
    void Examine(const platform::UsbDevice& device, bool hidMode);
    bool SwitchMode(const std::string& usbDeviceId, UsbIdPair& after);
    bool FindHidNodes();

    std::shared_ptr<CommandContext> context_;
    DOV_CTimer timer_;
    DiscoveredDevices table_{};
    std::array<std::string, DiscoveredDevices::kMaxDevices> usbIds_{};  // each recorded device's platform id
};

// One walk in HID mode into *out (cleared first): the number of devices, 0 when the walk
// failed, 1 for a null out.
std::uint32_t FindUsbDevices(DiscoveredDevices* out);
