// Vendor commands go through raw SCSI pass-through: root may send them, and so may a
// process with CAP_SYS_RAWIO that can write the sg node. Administrators are root and the
// members of a group the settings name.
#pragma once

#include "platform/AccessRights.h"
#include "platform/linux/Syscalls.h"

namespace platform {

class LinuxAccessRights final : public AccessRights {
public:
    explicit LinuxAccessRights(Syscalls& calls) : calls_(calls) {}

    bool MaySendVendorCommands(const std::string& sgNode) override
    {
        return calls_.IsRoot() || (calls_.HasRawIoCapability() && calls_.IsWritable(sgNode));
    }

    AdministratorCheck IsAdministrator(const std::string& group) override;

private:
    Syscalls& calls_;
};

}  // namespace platform
