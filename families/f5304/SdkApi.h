// The SDK functions the marshaller dispatches, as a table: the library's own DOV_ functions
// (Dov5304Functions), or in tests a scripted table.
#pragma once

#include "families/f5304/api/Dov5304Api.h"
#include "frame/IDeviceWrapper.h"

namespace f5304 {

// Filled by position in Dov5304Functions, so members and initialisers must keep the same order.
// The functions return int, and the wrapper takes 0 as success.
struct SdkApi {
    int (*InitAPI)(DWORD*);
    int (*ListTokens)(_TUDVTokenInfo*, DWORD*, const DWORD*, const DWORD*, int);
    int (*GetDeviceInfo)(char, _TUDVDeviceInfo*);
    // The password is passed with its length in the DWORD after it. The wrapper ends the call with
    // kProtectAndOpen.
    int (*SetPWS_ProtectHidden)(char, DWORD, DWORD, const char*, DWORD, BYTE);
    int (*DisablePWS_ProtectHidden)(char, DWORD, DWORD, const char*, DWORD, BYTE);
    // Takes only the letter, first page and page count; no password goes with it, unlike the two
    // before it.
    int (*ClearPWS_ProtectHidden)(char, DWORD, DWORD);
    int (*OpenContinuousAccess)(char);
    int (*CloseContinuousAccess)(char, DWORD);
    // The page data comes before the password and its length, and the caller keeps ownership of
    // both buffers.
    int (*WriteProtectHidden)(char, DWORD, DWORD, const std::uint8_t*, const char*, DWORD);
    // Same order as the write, but the data pointer is not const, as the pages are stored there.
    int (*ReadProtectHidden)(char, DWORD, DWORD, std::uint8_t*, const char*, DWORD);
    int (*OpenLockedCDROM)(char, DWORD, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                           std::uint8_t*, DWORD);
    int (*CloseLockedCDROM)(char, bool);
    int (*WriteBlockCDROM)(char, DWORD, DWORD, const std::uint8_t*, const std::uint8_t*, DWORD);
    int (*SetDevice_MediaChanged)(char);
    int (*isHID)(DWORD*);
    int (*isReady_HIDmode)(DWORD*);
    int (*Force_to_Enable_HID_Channel)(bool);
    int (*FPD_InitializeU3lHandle)(char, std::uint8_t*);
    int (*FPD_GetFppStatusFromHandle)(const std::uint8_t*, FppStatus*);
    // The raw status the last command left in the session (32 bytes); no device talk.
    int (*FpdReadRawStatus)(const std::uint8_t*, std::uint8_t*);
    int (*FPD_ClearFpAuthentication)(char, std::uint8_t*);
    int (*FPD_SetFpPassword)(char, std::uint8_t*, const char*, BYTE);
    int (*FPD_LoginFpPassword)(char, std::uint8_t*, const char*);
    int (*FPD_LoginFpPassword_OpenSecureDisk)(char, std::uint8_t*, const char*, BYTE);
    // The byte pointer is the session; the wrapper passes its own m_fpdSession buffer for it.
    int (*FPD_Logout)(char, std::uint8_t*, BYTE);
    int (*FPD_ChangeFpPassword)(char, std::uint8_t*, const char*, const char*);
    int (*FPD_GetFpNameList)(char, std::uint8_t*, FpNameList*);
    // The hook and the pointer after it are handed through from the argument words unchanged.
    int (*FPD_Enroll)(char, std::uint8_t*, const char*, BYTE, BYTE, FpdProgressHook, void*);
    int (*FPD_DeleteFpRecord)(char, std::uint8_t*, BYTE);
    int (*FPD_ChangeFpName)(char, std::uint8_t*, const char*, BYTE, BYTE, BYTE);
    int (*FPD_Identify)(char, std::uint8_t*, FpdProgressHook, void*);
    int (*FPD_Identify_OpenSecureDisk)(char, std::uint8_t*, FpdProgressHook, void*, BYTE);
    // The options go by value, while the wrapper posts their address; Ov5304::Run makes the copy
    // in between.
    int (*FPD_ResetFpDevice)(char, std::uint8_t*, bool, FpResetOptions, const char*);
};

// The table of the library's own DOV_ functions.
const SdkApi& Dov5304Functions();

}  // namespace f5304
