/*
 * Gathers the SDK's plain functions into one constant table and hands it out by reference, so that
 * callers can go through the table instead of naming each function.
 */
#include "families/f5104/Dov5104Api.h"
#include "families/f5104/SdkApi.h"

namespace f5104 {

const SdkApi& Dov5104Functions()
{
    // Entries are matched to SdkApi's members by position. DOV_SetPWS_ProtectHidden and
    // DOV_DisablePWS_ProtectHidden share a signature, so swapping them would still compile.
    static constexpr SdkApi kFunctions{
        GetDllInfo,
        DOV_InitAPI,
        DOV_CloseAPI,
        DOV_ListTokens,
        DOV_GetDeviceInfo,
        DOV_SetWriteProtect,
        DOV_GetWriteProtect,
        DOV_SetPassword,
        DOV_ChangePassword,
        DOV_ResetPassword,
        DOV_Login,
        DOV_Logout,
        DOV_GetStatus,
        DOV_DisablePassword,
        DOV_SetPWS_ProtectHidden,
        DOV_DisablePWS_ProtectHidden,
        DOV_ClearPWS_ProtectHidden,
        DOV_OpenContinuousAccess,
        DOV_CloseContinuousAccess,
        DOV_WriteProtectHidden,
        DOV_ReadProtectHidden,
        DOV_Make_CDKey,
        DOV_LockCDROM,
        DOV_UnlockCDROM,
        DOV_OpenLockedCDROM,
        DOV_CloseLockedCDROM,
        DOV_ReadBlockCDROM,
        DOV_WriteBlockCDROM,
        DOV_ResizePartition,
    };
    return kFunctions;
}

}  // namespace f5104
