// Whether this process may send vendor commands, as the emulator plays it (a control
// switch), and only to the emulator's own pass-through targets.
#pragma once

#include "platform/AccessRights.h"
#include "platform/emulated/EmulatorConnection.h"

namespace platform::emulated {

class EmulatedAccessRights final : public AccessRights {
public:
    explicit EmulatedAccessRights(EmulatorConnection& connection) : connection_(connection) {}

    bool MaySendVendorCommands(const std::string& sgNode) override;

private:
    EmulatorConnection& connection_;
};

}  // namespace platform::emulated
