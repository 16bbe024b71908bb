// The op codes of the 5104 worker: one per SDK call the wrapper can post, named as its
// trace records name it.
#pragma once

namespace f5104 {

enum class Op : int {
    InvalidFunction = 0,
    GetDllInfo = 1,
    InitAPI = 2,
    CloseAPI = 3,
    ListTokens = 4,
    GetDeviceInfo = 5,
    SetWriteProtect = 6,
    GetWriteProtect = 7,
    FormatPartition = 8,
    SetPassword = 9,
    ChangePassword = 10,
    ResetPassword = 11,
    ReAssignThe2ndPassword = 12,
    Login = 13,
    Logout = 14,
    GetStatus = 15,
    DisablePassword = 16,
    SetPWS_ProtectHidden = 17,
    DisablePWS_ProtectHidden = 18,
    ClearPWS_ProtectHidden = 19,
    OpenContinuousAccess = 20,
    CloseContinuousAccess = 21,
    WriteProtectHidden = 22,
    ReadProtectHidden = 23,
    Make_CDKey = 24,
    LockCDROM = 25,
    UnlockCDROM = 26,
    OpenLockedCDROM = 27,
    CloseLockedCDROM = 28,
    ReadBlockCDROM = 29,
    WriteBlockCDROM = 30,
    SetDevice_MediaChanged = 31,
    isHID = 32,
    isReady_HIDmode = 33,
    MacOpenDevice = 34,
    MacCloseDevice = 35,
    MacInitCD = 36,
    MacDoneCD = 37,
    ResizePartition = 38,
    Force_to_Enable_HID_Channel = 39,
    SetSerialNumber = 40,
    MaxOrvIndex = 41,
};

// "DOV_InitAPI", ...; "Invalid function" for 0 and for codes past the table.
const char* OpName(int op);

}  // namespace f5104
