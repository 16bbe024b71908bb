// The drive scan's facts from the platform: the USB storage scanner over the device
// topology, the letter table and the files of a letter's root. Without a device
// backend every scan fails.
#pragma once

#include <memory>

#include "app/DriveSource.h"
#include "platform/Devices.h"

namespace tolvane {

class PlatformDriveSource final : public DriveSource {
public:
    explicit PlatformDriveSource(std::unique_ptr<platform::Devices> devices);

    bool ListDrives(std::vector<UsbDrive>& out) override;
    bool IsCdRomDrive(char letter) override;
    int ListRoot(char letter, std::vector<std::string>& names) override;
    int ReadRootFile(char letter, const std::string& name, std::size_t maxBytes,
                     std::vector<std::uint8_t>& out) override;

private:
    std::unique_ptr<platform::Devices> devices_;
};

}  // namespace tolvane
