// What the DWOv5304 library builds its wrappers of: its own SDK, the device clock, the
// [f5304] values of the settings file (TOLVANE_CONF) and the platform's administrator test.
#include "families/f5304/DeviceWrapperOv5304.h"
#include "families/f5304/api/F5304Settings.h"
#include "sdk/services/CUDVDevice_Base.h"

namespace f5304 {
namespace {

// The platform's administrator test; a test that fails counts as no rights (HID mode).
bool IsAdministrator()
{
    std::uint8_t admin = 0;
    return CUDVDevice_Base::IsUserAdmin(&admin) == 0 && admin != 0;
}

}  // namespace

WrapperSetup LibraryWrapperSetup()
{
    WrapperSetup setup;
    setup.api = &Dov5304Functions();
    setup.clock = &platform::DeviceClock();
    setup.isAdministrator = &IsAdministrator;
    std::optional<platform::Settings> file = platform::Settings::FromEnvironment(&setup.secretsError);
    if (!file) return setup;
    std::optional<F5304Settings> values = F5304Settings::From(*file, &setup.secretsError);
    if (!values) return setup;
    setup.haveSecrets = true;
    setup.secrets.hiddenAreaPassword = std::move(values->hiddenAreaPassword);
    setup.secrets.defaultDevicePassword = std::move(values->defaultDevicePassword);
    setup.secrets.cdromKeys = std::move(values->cdKey);
    return setup;
}

}  // namespace f5304
