// What this process may do with the drives: send vendor commands (root, or CAP_SYS_RAWIO
// with the pass-through node writable), and whether it counts as an administrator.
#pragma once

#include <string>

namespace platform {

// The answer of the administrator test. It fails closed: whenever error is not 0 (the
// group could not be looked up, the process's groups could not be read), administrator
// is false.
struct AdministratorCheck {
    bool administrator = false;
    int error = 0;  // 0, or a WinError code
};

class AccessRights {
public:
    virtual ~AccessRights() = default;
    virtual bool MaySendVendorCommands(const std::string& sgNode) = 0;
    // Root is an administrator; so is a member (effective or supplementary group) of the
    // group named `group`, when it is not empty. A group that does not exist has no members.
    virtual AdministratorCheck IsAdministrator(const std::string& group) = 0;
};

}  // namespace platform
