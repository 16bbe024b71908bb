// The executor's command ids: the index of each SDK call's name in the name table.
#pragma once

namespace f3111 {

// The values are written out because they index kNames in CommandId.cpp. A new command needs an
// enumerator, a name at the same position, the new count in CommandName and in the static_assert,
// and a case in Ov3111Multithread::Run; without that case the executor answers 0 and runs nothing.
enum class CommandId : int {
    kInvalid = 0,
    GetDllInfo = 1,
    DOV_InitAPI = 2,
    DOV_CloseAPI = 3,
    DOV_isHID = 4,
    DOV_isReady_HIDmode = 5,
    DOV_DD_ListTokens = 6,
    DOV_DD_GetDeviceInfo = 7,
    DOV_SS_GetDomainStatus = 8,
    DOV_SS_ReadHiddenArea = 9,
    DOV_SS_WriteHiddenArea = 10,
    DOV_SS_ClearHiddenArea_UniteSize = 11,
    DOV_SS_Login = 12,
    DOV_SS_Logout = 13,
    DOV_SS_ChangeDiskPassword = 14,
    DOV_SS_SetMasterPersonalPassword = 15,
    DOV_SS_CreateUser = 16,
    DOV_SS_SetUserDiskPassword = 17,
    DOV_SS_DeleteUser = 18,
    DOV_SS_SetWriteProtect = 19,
    DOV_SS_DisableWriteProtect_Temporarily = 20,
    DOV_SS_GetWriteProtect = 21,
    DOV_SS_FormatPartition = 22,
    DOV_DD_ResetPassword = 23,
    DOV_DD_EstablishSession = 24,
    DOV_DD_MaliciouslyReleaseTheRelatedSecureSession = 25,
    DOV_SS_ReleaseSecureSession = 26,
    DOV_DD_StartUpdateCD = 27,
    DOV_DD_SCSI_WriteBlockCD = 28,
    DOV_SS_WriteBlockCD = 29,
    DOV_SS_VerifyEndUpdateCD = 30,
    DOV_SS_SetCDUpdateKey = 31,
    DOV_DD_Sign_CD_RSA_PublicKey = 32,
    DOV_DD_Make_CDKey = 33,
    DOV_DD_UpdateDeviceInfo = 34,
    DOV_DD__Set_Medium_Changed = 35,
    DOV_DD_MacOpenDevice = 36,
    DOV_DD_MacCloseDevice = 37,
    DOV_DD_MacInitCD = 38,
    DOV_DD_MacDoneCD = 39,
    DOV_Force_to_Enable_HID_Channel = 40,
    // Takes the last position and has a name of its own, so CommandName accepts it, but Run has no
    // case for it.
    maxOrvIndex = 41,
};

// The command's name; "Invalid function" for an id outside the table.
const char* CommandName(CommandId id);

}  // namespace f3111
