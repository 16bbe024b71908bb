// UsbTopology of the Linux backend: snapshots from the device tree and the mount table,
// with letters from the machine's letter table; control requests through UsbControl.
#pragma once

#include <filesystem>

#include "platform/Clock.h"
#include "platform/DriveLetters.h"
#include "platform/UsbTopology.h"
#include "platform/linux/DeviceTree.h"
#include "platform/linux/UsbControl.h"

namespace platform {

struct TopologySources {
    std::filesystem::path letterTable;
    std::filesystem::path mountInfo;
};

class LinuxTopology final : public UsbTopology, public DriveLetters {
public:
    LinuxTopology(DeviceTree& tree, UsbControl& usb, Clock& clock, TopologySources sources)
        : tree_(tree), usb_(usb), clock_(clock), sources_(std::move(sources))
    {
    }

    int Snapshot(Topology& out) override;
    int GetStringDescriptor(const std::string& usbDeviceId, std::uint8_t index, std::string& out) override;
    int ModeSwitchKnock(const std::string& usbDeviceId, const std::vector<std::uint8_t>& indexes) override;
    int Reenumerate(const std::string& usbDeviceId) override;

    std::optional<LetterTarget> Resolve(char letter) override;

private:
    DeviceTree& tree_;
    UsbControl& usb_;
    Clock& clock_;
    TopologySources sources_;
};

}  // namespace platform
