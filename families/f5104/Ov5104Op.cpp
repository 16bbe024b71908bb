/*
 * Gives an op code its trace name by using the code as an index into a fixed table, with entry 0
 * as the answer for codes outside it.
 */
#include "families/f5104/Ov5104Op.h"

#include <array>

namespace f5104 {
namespace {

// Position is the op's value, so a new op needs its row at the same index. The fixed size rejects
// extra rows but would fill absent ones with null.
constexpr std::array<const char*, 42> kNames = {
    "Invalid function",
    "GetDllInfo",
    "DOV_InitAPI",
    "DOV_CloseAPI",
    "DOV_ListTokens",
    "DOV_GetDeviceInfo",
    "DOV_SetWriteProtect",
    "DOV_GetWriteProtect",
    "DOV_FormatPartition",
    "DOV_SetPassword",
    "DOV_ChangePassword",
    "DOV_ResetPassword",
    "DOV_ReAssign_The2ndPassword",
    "DOV_Login",
    "DOV_Logout",
    "DOV_GetStatus",
    "DOV_DisablePassword",
    "DOV_SetPWS_ProtectHidden",
    "DOV_DisablePWS_ProtectHidden",
    "DOV_ClearPWS_ProtectHidden",
    "DOV_OpenContinuousAccess",
    "DOV_CloseContinuousAccess",
    "DOV_WriteProtectHidden",
    "DOV_ReadProtectHidden",
    "DOV_Make_CDKey",
    "DOV_LockCDROM",
    "DOV_UnlockCDROM",
    "DOV_OpenLockedCDROM",
    "DOV_CloseLockedCDROM",
    "DOV_ReadBlockCDROM",
    "DOV_WriteBlockCDROM",
    "DOV_SetDevice_MediaChanged",
    "DOV_isHID",
    "DOV_isReady_HIDmode",
    "DOV_MacOpenDevice",
    "DOV_MacCloseDevice",
    "DOV_MacInitCD",
    "DOV_MacDoneCD",
    "DOV_ResizePartition",
    "DOV_Force_to_Enable_HID_Channel",
    "DOV_SetSerialNumber",
    "maxOrvIndex",
};

}  // namespace

// The sign is tested before the cast to unsigned: -1 and 42 both give "Invalid function", while 41
// still gives "maxOrvIndex".
const char* OpName(int op)
{
    return op >= 0 && op < static_cast<int>(kNames.size()) ? kNames[static_cast<unsigned>(op)] : kNames[0];
}

}  // namespace f5104
