/*
 * Gives each call id the name that DispatchCall writes into its trace record.
 */
#include "families/f5304/Ov5304CallId.h"

#include <array>

namespace f5304 {
namespace {

// Indexed by the CallId value, so the order must follow the enum: entry 35 is "DOV_FPD_Logout"
// because FPD_Logout is 35. A name left out would shift all later ones and leave a null pointer at
// the end of the array.
constexpr std::array<const char*, 45> kNames = {
    "Invalid function",
    "DOV_InitAPI",
    "DOV_CloseAPI",
    "DOV_ListTokens",
    "DOV_GetDeviceInfo",
    "DOV_SetPWS_ProtectHidden",
    "DOV_DisablePWS_ProtectHidden",
    "DOV_ClearPWS_ProtectHidden",
    "DOV_OpenContinuousAccess",
    "DOV_CloseContinuousAccess",
    "DOV_WriteProtectHidden",
    "DOV_ReadProtectHidden",
    "DOV_LockCDROM",
    "DOV_UnlockCDROM",
    "DOV_OpenLockedCDROM",
    "DOV_CloseLockedCDROM",
    "DOV_WriteBlockCDROM",
    "DOV_SetDevice_MediaChanged",
    "DOV_isHID",
    "DOV_isReady_HIDmode",
    "DOV_MacOpenDevice",
    "DOV_MacCloseDevice",
    "DOV_MacInitCD",
    "DOV_MacDoneCD",
    "DOV_Force_to_Enable_HID_Channel",
    "DOV_FPD_InitializeU3lHandle",
    "DOV_FPD_GetFppStatusFromHandle",
    "DOV_FPD_CheckInitialStateFromHandle",
    "DOV_FPD_CheckFpAvailableFromHandle",
    "DOV_FPD_CheckFpFullFromHandle",
    "DOV_FPD_CheckFpAdminAuthFromHandle",
    "DOV_FPD_ClearFpAuthentication",
    "DOV_FPD_SetFpPassword",
    "DOV_FPD_LoginFpPassword",
    "DOV_FPD_LoginFpPassword_OpenSecureDisk",
    "DOV_FPD_Logout",
    "DOV_FPD_ChangeFpPassword",
    "DOV_FPD_GetFpNameList",
    "DOV_FPD_Enroll",
    "DOV_FPD_DeleteFpRecord",
    "DOV_FPD_ChangeFpName",
    "DOV_FPD_Identify",
    "DOV_FPD_Identify_OpenSecureDisk",
    "DOV_FPD_ResetFpDevice",
    "maxOrvIndex",
};

}  // namespace

// Takes a plain int, so a number outside the enum can be asked for too.
const char* CallName(int id)
{
    // The range test comes before the cast to unsigned, so a negative id also gets entry 0 instead
    // of a huge index.
    return id >= 0 && id < static_cast<int>(kNames.size()) ? kNames[static_cast<unsigned>(id)] : kNames[0];
}

}  // namespace f5304
