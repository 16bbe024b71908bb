// Whether this process may send vendor commands, and whether it is an administrator, as
// the emulator plays them (one control switch); vendor commands only to the emulator's
// own pass-through targets.
#pragma once

#include "platform/AccessRights.h"
#include "platform/emulated/EmulatorConnection.h"

namespace platform::emulated {

class EmulatedAccessRights final : public AccessRights {
public:
    explicit EmulatedAccessRights(EmulatorConnection& connection) : connection_(connection) {}

    bool MaySendVendorCommands(const std::string& sgNode) override;
    // The switch itself; the group plays no part. An error reply counts as not.
    AdministratorCheck IsAdministrator(const std::string& group) override;

private:
    EmulatorConnection& connection_;
};

}  // namespace platform::emulated
