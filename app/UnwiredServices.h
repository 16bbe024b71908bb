// Stand-ins for the management-server client and the platform's drive scan until the
// program is bound to them: no server answers and the USB scan fails, so the dialog
// shows "Failed to establish OVMS secure connection!" and "Failed to enumerate USB devices.".
#pragma once

#include "app/DriveSource.h"
#include "app/ServerLink.h"

namespace tolvane {

class UnwiredServerLink final : public ServerLink {
public:
    bool CheckReachable(const std::string& serviceUrl) override;
    std::string UrlEncode(const std::string& bytes) override;
    int SendEnrolment(const std::string& url, std::string& reply) override;
};

class UnwiredDriveSource final : public DriveSource {
public:
    bool ListDrives(std::vector<UsbDrive>& out) override;
    bool IsCdRomDrive(char letter) override;
    int ListRoot(char letter, std::vector<std::string>& names) override;
    int ReadRootFile(char letter, const std::string& name, std::size_t maxBytes,
                     std::vector<std::uint8_t>& out) override;
};

}  // namespace tolvane
