#include "platform/emulated/EmulatedAccessRights.h"

#include "platform/emulated/WireFields.h"

namespace platform::emulated {

bool EmulatedAccessRights::MaySendVendorCommands(const std::string& sgNode)
{
    const Message reply = connection_.Call({{"op", "access"}, {"target", sgNode}});
    return CodeOf(reply) == 0 && BoolField(reply, "allowed").value_or(false);
}

}  // namespace platform::emulated
