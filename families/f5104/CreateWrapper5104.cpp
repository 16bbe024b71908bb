#include "families/f5104/CreateWrapper5104.h"

#include "families/f5104/DeviceWrapperOv5104.h"
#include "platform/Clock.h"
#include "sdk/services/CUDVDevice_Base.h"

namespace f5104 {

IDeviceWrapper* CreateWrapper5104() noexcept
{
    try {
        WrapperSetup setup;
        setup.api = &Dov5104Functions();
        setup.clock = &platform::DeviceClock();
        if (const auto settings = platform::Settings::FromEnvironment(&setup.settingsError)) {
            setup.settings = F5104Settings::From(*settings, &setup.settingsError);
        }
        setup.isAdministrator = [] {
            std::uint8_t admin = 0;
            return CUDVDevice_Base::IsUserAdmin(&admin) == 0 && admin != 0;
        };
        return new DeviceWrapperOv5104(std::move(setup));
    } catch (...) {
        return nullptr;
    }
}

}  // namespace f5104
