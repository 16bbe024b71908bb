// UsbTopology and DriveLetters of the emulated backend.
#pragma once

#include <map>
#include <mutex>
#include <optional>

#include "platform/DriveLetters.h"
#include "platform/UsbTopology.h"
#include "platform/emulated/EmulatorConnection.h"

namespace platform::emulated {

class EmulatedTopology final : public UsbTopology, public DriveLetters {
public:
    explicit EmulatedTopology(EmulatorConnection& connection) : connection_(connection) {}

    int Snapshot(Topology& out) override;
    int GetStringDescriptor(const std::string& usbDeviceId, std::uint8_t index, std::string& out) override;
    int ModeSwitchKnock(const std::string& usbDeviceId, const std::vector<std::uint8_t>& indexes) override;
    int Reenumerate(const std::string& usbDeviceId) override;

    std::optional<LetterTarget> Resolve(char letter) override;

    // Whether the device behind a pass-through target may get vendor commands
    // (MayReceiveVendorCommands); nothing for a node no snapshot has shown. Asks for a
    // snapshot when the node is new.
    std::optional<bool> IsAdmittedTarget(const std::string& target);

private:
    // Whether each LUN's device is admitted, by pass-through target.
    void Remember(const Topology& topology);
    std::optional<UsbDevice> DeviceOf(const std::string& usbDeviceId);

    EmulatorConnection& connection_;
    std::mutex mutex_;
    std::map<std::string, bool> admittedTargets_;
};

}  // namespace platform::emulated
