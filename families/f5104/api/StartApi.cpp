// Starting and stopping the SDK, and the choice of the HID channel.
#include <array>
#include <cstdlib>
#include <ctime>

#include "families/f5104/Dov5104Api.h"
#include "families/f5104/api/Dov5104Result.h"
#include "families/f5104/api/OsVersionClass.h"
#include "families/f5104/api/SdkState.h"
#include "sdk/commands/CDeviceIO_Base.h"
#include "sdk/services/CUDVDevice.h"
#include "sdk/services/CUDVDevice_Finder.h"

using namespace f5104;

namespace {

// A device object whose access check sees the SDK's channel choice.
struct ChannelDevice {
    ChannelDevice()
    {
        device.passThroughAllowed = Sdk().hidOnly ? 0 : 1;
        device.forceHid = Sdk().forceHid;
    }
    CUDVDevice device;
};

}  // namespace

DWORD DOV_InitAPI(DWORD* version)
{
    auto lock = SdkLock();
    SdkState& sdk = Sdk();
    if (sdk.initialised) return kDovAlreadyInitialised;
    // Non-secret choices only; key material comes from the secure random source.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    sdk.timer = std::make_unique<DOV_CTimer>();
    // This library's controllers answer information pages over HID by FF 04 01 and are
    // confirmed ready over HID by their partition table.
    CSCSICommander_Base::SetHidInfoPageForm(CSCSICommander_Base::HidInfoPageForm::kFF_04_01);
    CUDVDevice_Finder::SetHidReadinessProbe(CUDVDevice_Finder::HidReadinessProbe::kPartitionTable);
    // A volume that opens only for reading is held for reading rather than refused.
    CDeviceIO_Base::SetVolumeOpenForm(CDeviceIO_Base::VolumeOpenForm::kReadOnlyLast);
    CUDVDevice device;
    sdk.osClass = HostOsClass();
    std::uint8_t allowed = 0;
    device.CheckAccessRights(&allowed);
    sdk.hidOnly = allowed == 0;
    Table(0).Reset();
    Table(1).Reset();
    sdk.current = &Table(0);
    if (version != nullptr) *version = kSdkVersion;
    sdk.initialised = true;
    return kDovOk;
}

DWORD DOV_CloseAPI()
{
    auto lock = SdkLock();
    SdkState& sdk = Sdk();
    if (!sdk.initialised) return kDovCloseNotInitialised;
    sdk.initialised = false;
    sdk.timer.reset();
    if (sdk.current != nullptr) sdk.current->Reset();
    return kDovOk;
}

DWORD DOV_Force_to_Enable_HID_Channel(BYTE force)
{
    auto lock = SdkLock();
    SdkState& sdk = Sdk();
    if (!sdk.initialised) return kDovAlreadyInitialised;
    CUDVDevice device;
    device.forceHid = force;
    sdk.forceHid = force;
    std::uint8_t allowed = 0;
    device.CheckAccessRights(&allowed);
    sdk.hidOnly = allowed == 0;
    return kDovOk;
}

DWORD DOV_isHID(int* result)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (result == nullptr) return kDovBadArgument;
    ChannelDevice channel;
    std::uint8_t allowed = 0;
    if (channel.device.CheckAccessRights(&allowed) != 0) return 1;
    *result = allowed == 0 ? 1 : 0;
    return kDovOk;
}

DWORD DOV_isReady_HIDmode(int* result)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (result == nullptr) return kDovBadArgument;
    std::array<CDeviceToken*, CDeviceTokenList::kSlots> records{};
    for (std::uint32_t i = 0; i < records.size(); ++i) {
        if (Sdk().current->GetRecord(i, &records[i]) != 0) return kDovNotInTable;
    }
    ChannelDevice channel;
    std::uint32_t count = 0;
    const bool allMapped = channel.device.EnumerateHidRecords(records.data(), &count) == 1;
    bool ready = count > 0;
    if (ready && !allMapped) {
        for (std::uint32_t i = 0; i < count && i < records.size() && ready; ++i) {
            ready = channel.device.CheckHidDeviceReady(records[i], i);
        }
    }
    *result = ready ? 1 : 0;
    return kDovOk;
}
