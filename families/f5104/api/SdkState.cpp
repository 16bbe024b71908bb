/*
 * Function-local statics create the shared state and its mutex on first use; table ids count by
 * their lowest bit.
 */
#include "families/f5104/api/SdkState.h"

namespace f5104 {

SdkState& Sdk()
{
    static SdkState state;
    return state;
}

std::unique_lock<std::recursive_mutex> SdkLock()
{
    static std::recursive_mutex mutex;
    return std::unique_lock(mutex);
}

CDeviceTokenList& Table(std::uint32_t id)
{
    return TokenTable(id & 1);
}

}  // namespace f5104
