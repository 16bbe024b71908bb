/*
 * Compares owners with the effective uid, not the real one.
 */
#include "platform/FileTrust.h"

#include <unistd.h>

namespace platform {

unsigned RunningUser()
{
    return geteuid();
}

bool IsTrustedOwner(unsigned uid)
{
    return uid == 0 || uid == RunningUser();
}

}  // namespace platform
