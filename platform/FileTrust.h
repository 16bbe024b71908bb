// The rules for a file or folder the program takes orders from (its settings file, the
// libraries it loads and their folder, its key files, its lock folder): only root and the
// user running the program may be able to change it.
#pragma once

namespace platform {

// Root, or the running (effective) user.
bool IsTrustedOwner(unsigned uid);
// The uid of the running user.
unsigned RunningUser();
// Whether the group or others may write it (mode bits 022).
constexpr bool OthersMayWrite(unsigned permissions)
{
    return (permissions & 022) != 0;
}
// Whether the group or others may do anything with it (mode bits 077): a secret or a lock
// file is its owner's alone.
constexpr bool OthersMayUse(unsigned permissions)
{
    return (permissions & 077) != 0;
}

}  // namespace platform
