// Whether this process may send vendor commands: root, or CAP_SYS_RAWIO with the
// pass-through node writable.
#pragma once

#include <string>

namespace platform {

class AccessRights {
public:
    virtual ~AccessRights() = default;
    virtual bool MaySendVendorCommands(const std::string& sgNode) = 0;
};

}  // namespace platform
