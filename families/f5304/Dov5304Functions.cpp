/*
 * Binds the slots of the SDK table to the library's functions, so that the marshaller reaches them
 * through pointers and can be given another table instead.
 */
#include "families/f5304/SdkApi.h"

namespace f5304 {

// The table is built on the first call, which C++ makes thread-safe for a local static, and the
// reference stays good until the program ends.
const SdkApi& Dov5304Functions()
{
    // Entries are matched to SdkApi's members by position. Swapping two with the same signature,
    // such as the Set and Disable entries, would still compile.
    static const SdkApi table = {
        DOV_InitAPI,
        DOV_ListTokens,
        DOV_GetDeviceInfo,
        DOV_SetPWS_ProtectHidden,
        DOV_DisablePWS_ProtectHidden,
        DOV_ClearPWS_ProtectHidden,
        DOV_OpenContinuousAccess,
        DOV_CloseContinuousAccess,
        DOV_WriteProtectHidden,
        DOV_ReadProtectHidden,
        DOV_OpenLockedCDROM,
        DOV_CloseLockedCDROM,
        DOV_WriteBlockCDROM,
        DOV_SetDevice_MediaChanged,
        DOV_isHID,
        DOV_isReady_HIDmode,
        DOV_Force_to_Enable_HID_Channel,
        DOV_FPD_InitializeU3lHandle,
        DOV_FPD_GetFppStatusFromHandle,
        FpdReadRawStatus,
        DOV_FPD_ClearFpAuthentication,
        DOV_FPD_SetFpPassword,
        DOV_FPD_LoginFpPassword,
        DOV_FPD_LoginFpPassword_OpenSecureDisk,
        DOV_FPD_Logout,
        DOV_FPD_ChangeFpPassword,
        DOV_FPD_GetFpNameList,
        DOV_FPD_Enroll,
        DOV_FPD_DeleteFpRecord,
        DOV_FPD_ChangeFpName,
        DOV_FPD_Identify,
        DOV_FPD_Identify_OpenSecureDisk,
        DOV_FPD_ResetFpDevice,
    };
    return table;
}

}  // namespace f5304
