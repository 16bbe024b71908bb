// The call ids of the fingerprint wrapper's marshaller, named as its trace records name them.
#pragma once

namespace f5304 {

// The values are positions in the kNames table, so a new id needs its name at the same position,
// and a case in Ov5304::Run to have any effect.
enum class CallId : int {
    InvalidFunction = 0,
    InitAPI = 1,
    // Has a name but no case in Run: posting it answers 0 without an SDK call.
    CloseAPI = 2,
    ListTokens = 3,
    GetDeviceInfo = 4,
    SetPWS_ProtectHidden = 5,
    DisablePWS_ProtectHidden = 6,
    ClearPWS_ProtectHidden = 7,
    OpenContinuousAccess = 8,
    CloseContinuousAccess = 9,
    WriteProtectHidden = 10,
    ReadProtectHidden = 11,
    // This id and the next have no case in Run either, unlike the three CDROM ids after them.
    LockCDROM = 12,
    UnlockCDROM = 13,
    OpenLockedCDROM = 14,
    CloseLockedCDROM = 15,
    WriteBlockCDROM = 16,
    SetDevice_MediaChanged = 17,
    isHID = 18,
    isReady_HIDmode = 19,
    MacOpenDevice = 20,
    MacCloseDevice = 21,
    MacInitCD = 22,
    MacDoneCD = 23,
    Force_to_Enable_HID_Channel = 24,
    FPD_InitializeU3lHandle = 25,
    FPD_GetFppStatusFromHandle = 26,
    // This and the next three ids are answered from the session's raw status, without a function
    // of their own in SdkApi.
    FPD_CheckInitialStateFromHandle = 27,
    FPD_CheckFpAvailableFromHandle = 28,
    FPD_CheckFpFullFromHandle = 29,
    FPD_CheckFpAdminAuthFromHandle = 30,
    FPD_ClearFpAuthentication = 31,
    FPD_SetFpPassword = 32,
    FPD_LoginFpPassword = 33,
    FPD_LoginFpPassword_OpenSecureDisk = 34,
    FPD_Logout = 35,
    FPD_ChangeFpPassword = 36,
    FPD_GetFpNameList = 37,
    FPD_Enroll = 38,
    FPD_DeleteFpRecord = 39,
    FPD_ChangeFpName = 40,
    FPD_Identify = 41,
    FPD_Identify_OpenSecureDisk = 42,
    FPD_ResetFpDevice = 43,
    // Not a call; it is the last entry of the name table.
    MaxOrvIndex = 44,
};

// "DOV_InitAPI", ...; "Invalid function" for 0 and for ids past the table.
const char* CallName(int id);

}  // namespace f5304
