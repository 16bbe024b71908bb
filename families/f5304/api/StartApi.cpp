// Starting the SDK and the choice between SCSI pass-through and the HID channel.
#include "families/f5304/api/DecryptKeyBlob.h"
#include "families/f5304/api/Dov5304Api.h"
#include "families/f5304/api/SdkState.h"
#include "frame/DWLogger.h"
#include "sdk/services/ServiceSettings.h"

namespace f5304 {
namespace {

// The access test on a fresh device object: whether pass-through is allowed.
bool PassThroughAllowed()
{
    ApiDevice device;
    std::uint8_t allowed = 0;
    device->CheckAccessRights(&allowed);
    return allowed != 0;
}

// The [f5304] values and the device-authentication key they wrap; without them the SDK runs
// without a key and every authentication fails with 73.
void LoadKeys(SdkState& sdk)
{
    sdk.authKey.clear();
    const auto settings = services::CurrentSettings();
    std::string error;
    sdk.settings = settings ? F5304Settings::From(*settings, &error) : std::nullopt;
    if (!sdk.settings) {
        DWLog(("RA5304 SDK: no device-authentication key: " + (settings ? error : "no settings file")).c_str());
        return;
    }
    platform::SecureBytes key(64);
    if (DecryptKeyBlob(sdk.settings->authKeyBlob.data(), key.data(), sdk.settings->authKeyBlobKey.data(),
                       sdk.settings->authKeyCheck.data()) == 0) {
        sdk.authKey = std::move(key);
    } else {
        DWLog("RA5304 SDK: the device-authentication key blob does not open");
    }
}

}  // namespace

int DOV_InitAPI(DWORD* sdkVersion)
{
    SdkState& sdk = Sdk();
    if (sdk.initialised) return 76;
    CSCSICommander_Base::SetHidInfoPageForm(CSCSICommander_Base::HidInfoPageForm::kFF_04_01);
    sdk.timer = std::make_unique<DOV_CTimer>();
    sdk.hidMode = !PassThroughAllowed();
    LoadKeys(sdk);
    sdk.initialised = true;
    if (sdkVersion != nullptr) *sdkVersion = kSdkVersion;
    return 0;
}

int DOV_Force_to_Enable_HID_Channel(bool force)
{
    SdkState& sdk = Sdk();
    if (!sdk.initialised) return 76;
    sdk.forceHid = force;
    sdk.hidMode = !PassThroughAllowed();
    return 0;
}

int DOV_isHID(DWORD* answer)
{
    if (!Sdk().initialised) return 75;
    if (answer == nullptr) return 20;
    *answer = PassThroughAllowed() ? 0 : 1;
    return 0;
}

}  // namespace f5304
