/*
 * Decides whether the process counts as an administrator: root first, then membership of the named
 * group.
 */
#include "platform/linux/LinuxAccessRights.h"

#include <cerrno>

#include "platform/linux/WinErrorFromErrno.h"

namespace platform {

AdministratorCheck LinuxAccessRights::IsAdministrator(const std::string& group)
{
    if (calls_.IsRoot()) return {true, 0};
    if (group.empty()) return {};
    gid_t gid = 0;
    const int found = calls_.GroupId(group, gid);
    // An unknown group is a plain no; other lookup failures carry an error code.
    if (found == -ENOENT) return {};
    if (found < 0) return {false, WinErrorFromErrno(-found)};
    const int member = calls_.InGroup(gid);
    if (member < 0) return {false, WinErrorFromErrno(-member)};
    return {member == 1, 0};
}

}  // namespace platform
