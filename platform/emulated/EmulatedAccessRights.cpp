/*
 * Asks the emulator about access over the shared connection, naming a target for vendor commands
 * or the admin flag for the administrator check.
 */
#include "platform/emulated/EmulatedAccessRights.h"

#include "platform/emulated/WireFields.h"

namespace platform::emulated {

bool EmulatedAccessRights::MaySendVendorCommands(const std::string& sgNode)
{
    const Message reply = connection_.Call({{"op", "access"}, {"target", sgNode}});
    return CodeOf(reply) == 0 && BoolField(reply, "allowed").value_or(false);
}

AdministratorCheck EmulatedAccessRights::IsAdministrator(const std::string&)
{
    const Message reply = connection_.Call({{"op", "access"}, {"admin", true}});
    const int code = CodeOf(reply);
    // The code is passed on, so a failed query can be told from a plain no.
    if (code != 0) return {false, code};
    return {BoolField(reply, "allowed").value_or(false), 0};
}

}  // namespace platform::emulated
