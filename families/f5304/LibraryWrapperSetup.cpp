// What the DWOv5304 library builds its wrappers of: its own SDK, the device clock, the
// [f5304] values of the settings file (TOLVANE_CONF) and the SDK's own access test.
#include "families/f5304/DeviceWrapperOv5304.h"
#include "families/f5304/api/F5304Settings.h"
#include "families/f5304/api/VendorCommandAccess.h"

namespace f5304 {

WrapperSetup LibraryWrapperSetup()
{
    WrapperSetup setup;
    setup.api = &Dov5304Functions();
    setup.clock = &platform::DeviceClock();
    setup.maySendVendorCommands = &MaySendVendorCommands;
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
