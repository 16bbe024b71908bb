/*
 * Holds the printable names of the executor's commands and looks them up by id, with the first
 * entry as the answer for ids that are out of range.
 */
#include "families/f3111/exec/CommandId.h"

namespace f3111 {
namespace {

// The position of a name is its CommandId value, so the order here must follow the enum.
constexpr const char* kNames[] = {
    "Invalid function",
    "GetDllInfo",
    "DOV_InitAPI",
    "DOV_CloseAPI",
    "DOV_isHID",
    "DOV_isReady_HIDmode",
    "DOV_DD_ListTokens",
    "DOV_DD_GetDeviceInfo",
    "DOV_SS_GetDomainStatus",
    "DOV_SS_ReadHiddenArea",
    "DOV_SS_WriteHiddenArea",
    "DOV_SS_ClearHiddenArea_UniteSize",
    "DOV_SS_Login",
    "DOV_SS_Logout",
    "DOV_SS_ChangeDiskPassword",
    "DOV_SS_SetMasterPersonalPassword",
    "DOV_SS_CreateUser",
    "DOV_SS_SetUserDiskPassword",
    "DOV_SS_DeleteUser",
    "DOV_SS_SetWriteProtect",
    "DOV_SS_DisableWriteProtect_Temporarily",
    "DOV_SS_GetWriteProtect",
    "DOV_SS_FormatPartition",
    "DOV_DD_ResetPassword",
    "DOV_DD_EstablishSession",
    "DOV_DD_MaliciouslyReleaseTheRelatedSecureSession",
    "DOV_SS_ReleaseSecureSession",
    "DOV_DD_StartUpdateCD",
    "DOV_DD_SCSI_WriteBlockCD",
    "DOV_SS_WriteBlockCD",
    "DOV_SS_VerifyEndUpdateCD",
    "DOV_SS_SetCDUpdateKey",
    "DOV_DD_Sign_CD_RSA_PublicKey",
    "DOV_DD_Make_CDKey",
    "DOV_DD_UpdateDeviceInfo",
    "DOV_DD__Set_Medium_Changed",
    "DOV_DD_MacOpenDevice",
    "DOV_DD_MacCloseDevice",
    "DOV_DD_MacInitCD",
    "DOV_DD_MacDoneCD",
    "DOV_Force_to_Enable_HID_Channel",
    "maxOrvIndex",
};
// Catches a name added or dropped, but not two names swapped.
static_assert(sizeof kNames / sizeof kNames[0] == 42);

}  // namespace

const char* CommandName(CommandId id)
{
    const int i = static_cast<int>(id);
    // The index is signed, so both ends are tested: 41 gives the last name, while -1 and 42 both
    // give the name at position 0.
    return i >= 0 && i < 42 ? kNames[i] : kNames[0];
}

}  // namespace f3111
