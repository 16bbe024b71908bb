// Whether SCSI pass-through may be used: administrators only (no Windows version rule
// here); a forced HID channel forbids it.
#include "platform/AccessRights.h"
#include "sdk/commands/CommandContext.h"
#include "sdk/services/CUDVDevice_Base.h"
#include "sdk/services/ServiceSettings.h"

// Decides on pass-through, stores the answer in passThroughAllowed and, on refusal, switches the
// device to the HID path. The return value is 0 either way, so callers must look at the flag;
// allowed may be null.
std::uint32_t CUDVDevice_Base::CheckAccessRights(std::uint8_t* allowed)
{
    std::uint8_t admin = 0;
    // The error code can be dropped because IsUserAdmin leaves 0 in admin whenever it fails, which
    // counts as a refusal.
    IsUserAdmin(&admin);
    const std::uint8_t mayPassThrough = admin != 0 && forceHid == 0 ? 1 : 0;
    passThroughAllowed = mayPassThrough;
    if (mayPassThrough == 0) SetKind(kTargetHidPath);
    if (allowed != nullptr) *allowed = mayPassThrough;
    return 0;
}

std::uint32_t CUDVDevice_Base::IsUserAdmin(std::uint8_t* isAdmin)
{
    if (isAdmin == nullptr) return 1;
    *isAdmin = 0;
    const std::shared_ptr<CommandContext> context = CommandContext::Current();
    if (!context) return 2;
    const auto settings = services::CurrentSettings();
    if (!settings) return 3;
    const platform::AdministratorCheck check =
        context->Devices().Access().IsAdministrator(settings->Get("sdk", "admin_group", ""));
    // Codes 1 to 4 tell which stage failed, in the order of the checks.
    if (check.error != 0) return 4;
    *isAdmin = check.administrator ? 1 : 0;
    return 0;
}

std::uint32_t CUDVDevice_Base::GetOsVersionClass(std::uint32_t*)
{
    return 1;
}
