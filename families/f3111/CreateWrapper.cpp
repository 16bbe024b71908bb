/*
 * Creates the wrapper for the chosen traits and interface; when no settings come back, their error
 * text travels into the wrapper, where Initialize reports it, while an exception during
 * construction becomes a null pointer.
 */
#include "families/f3111/CreateWrapper.h"

#include "families/f3111/DeviceWrapperOv.h"

namespace f3111 {
namespace {

template <class Interface>
IDeviceWrapper* Create(const FamilyTraits& traits) noexcept
{
    try {
        std::string error;
        std::optional<FamilySettings> settings = FamilySettings::FromEnvironment(&error);
        return new DeviceWrapperOv<Interface>(traits, std::move(settings), error, platform::DeviceClock());
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

IDeviceWrapper* CreateWrapper3111() noexcept
{
    return Create<IDeviceWrapperOv3111>(Traits3111());
}

IDeviceWrapper* CreateWrapper3100() noexcept
{
    return Create<IDeviceWrapperOv3100>(Traits3100());
}

}  // namespace f3111
