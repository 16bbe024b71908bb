#include "families/f5104/CreateWrapper5104.h"

#include "families/f5104/DeviceWrapperOv5104.h"
#include "families/f5104/api/OsVersionClass.h"
#include "platform/Clock.h"
#include "platform/Paths.h"

namespace f5104 {
namespace {

constexpr std::uint32_t kAdministratorFromMajor = 6;

}  // namespace

IDeviceWrapper* CreateWrapper5104() noexcept
{
    try {
        WrapperSetup setup;
        setup.api = &Dov5104Functions();
        setup.clock = &platform::DeviceClock();
        if (const auto settings = platform::Settings::FromEnvironment(&setup.settingsError)) {
            setup.settings = F5104Settings::From(*settings, &setup.settingsError);
            setup.lockDir = platform::LockDir(*settings);
        }
        // From Windows 6 on the wrapper counts as administrator and selects without the
        // readiness wait: the readiness query reaches no SDK function, so the wait would
        // always run out.
        setup.isAdministrator = [] { return HostMajorVersion() >= kAdministratorFromMajor; };
        return new DeviceWrapperOv5104(std::move(setup));
    } catch (...) {
        return nullptr;
    }
}

}  // namespace f5104
