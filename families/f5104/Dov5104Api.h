// The 5104 SDK API: plain functions that each build a device object for one call, send
// vendor commands through it and answer an unsigned result code (0 success; the codes of
// api/Dov5104Result.h). The wrapper's worker is their only caller in the library. Every
// function takes the library's SDK lock for its whole run, so two wrappers of one process
// share the SDK state safely.
#pragma once

#include "families/shared/DovTypes.h"

// Start, stop, enumeration and device information.
DWORD GetDllInfo(char* buffer);
DWORD DOV_InitAPI(DWORD* version);
DWORD DOV_CloseAPI();
DWORD DOV_ListTokens(_TUDVTokenInfo* tokens, DWORD* count, const DWORD* vendorIds, const DWORD* productIds,
                     int pairs);
DWORD DOV_GetDeviceInfo(char token, _TUDVDeviceInfo* info);
DWORD DOV_isHID(int* result);
DWORD DOV_isReady_HIDmode(int* result);
DWORD DOV_Force_to_Enable_HID_Channel(BYTE force);

// Protected hidden-area pages, the raw hidden area and continuous access.
DWORD DOV_WriteProtectHidden(char token, DWORD firstPage, DWORD count, const BYTE* data, const BYTE* password,
                             DWORD passwordLength);
DWORD DOV_ReadProtectHidden(char token, DWORD firstPage, DWORD count, BYTE* data, const BYTE* password,
                            DWORD passwordLength);
DWORD DOV_SetPWS_ProtectHidden(char token, DWORD firstPage, DWORD count, const BYTE* password, DWORD passwordLength,
                               BYTE mode);
DWORD DOV_DisablePWS_ProtectHidden(char token, DWORD firstPage, DWORD count, const BYTE* password,
                                   DWORD passwordLength, BYTE mode);
DWORD DOV_ClearPWS_ProtectHidden(char token, DWORD firstPage, DWORD count);
DWORD DOV_Get_Current_Number_of_Attempts_ProtectHidden(char token, DWORD page, BYTE* current, BYTE* maximum,
                                                       BYTE* status, BYTE* secondStatus);
DWORD DOV_ReadHiddenArea(char token, DWORD firstSector, DWORD count, BYTE* data);
DWORD DOV_WriteHiddenArea(char token, DWORD firstSector, DWORD count, const BYTE* data);
DWORD DOV_OpenContinuousAccess(char token, DWORD mode);
DWORD DOV_CloseContinuousAccess(char token, DWORD mode);

// Passwords, login, reset, status and write protection. target: 1 the secure partition,
// 2 the hidden area (DOV_GetStatus also 3, the CD-ROM partition).
DWORD DOV_SetPassword(char token, DWORD target, const BYTE* password, DWORD length, DWORD format, const char* label,
                      BYTE logoutAfter, BYTE exFat);
DWORD DOV_Login(char token, DWORD target, const BYTE* password, DWORD length, DWORD mode);
DWORD DOV_Logout(char token, DWORD target, BYTE force);
DWORD DOV_ChangePassword(char token, DWORD target, const BYTE* oldPassword, DWORD oldLength, const BYTE* newPassword,
                         DWORD newLength);
DWORD DOV_DisablePassword(char token, DWORD target, const BYTE* password, DWORD length);
DWORD DOV_ResetPassword(char token, DWORD target, const BYTE* newPassword, DWORD newLength, const char* label,
                        BYTE exFat);
DWORD DOV_GetStatus(char token, DWORD target, BYTE* flag, DWORD* word, DWORD* status);
DWORD DOV_SetWriteProtect(char token, BYTE value, BYTE keepMounted);
DWORD DOV_GetWriteProtect(char token, BYTE* value);

// Partition sizes, formatting and the P parameter.
DWORD DOV_ResizePartition(char token, DWORD newSecureSize, const char* secureLabel, const char* publicLabel,
                          const BYTE* password, DWORD passwordLength, BYTE exFat);
DWORD DOV_ResizeCDPartition(char token, DWORD newCdromSize, BYTE exFat);
DWORD DOV_ResizeCDAndSecurePartition(char token, DWORD newCdromSize, DWORD newSecureSize, BYTE exFat);
DWORD DOV_FormatPartition(char token, const char* label, DWORD labelLength, BYTE exFat);
DWORD DOV_GetPartitionLimits(char token, DWORD kind, DWORD* value);
DWORD DOV_SetPartitionParam(char token, BYTE value, BYTE keepMounted);
DWORD DOV_GetPartitionParam(char token, BYTE* value);

// The CD-ROM partition: its 512-bit key pair (n, e, d of 64 bytes each, least significant
// byte first), lock, unlock, the locked write session and its blocks of 2048 bytes.
DWORD DOV_Make_CDKey(DWORD bits, BYTE* n, BYTE* e, BYTE* d);
DWORD DOV_LockCDROM(char token, DWORD bits, const BYTE* n, const BYTE* e, const BYTE* d);
DWORD DOV_UnlockCDROM(char token, DWORD bits, const BYTE* n, const BYTE* e, const BYTE* d);
DWORD DOV_OpenLockedCDROM(char token, DWORD bits, const BYTE* n, const BYTE* e, const BYTE* d, BYTE* sessionKey,
                          DWORD sessionKeyLength);
DWORD DOV_CloseLockedCDROM(char token, BYTE endAuthenticated);
DWORD DOV_WriteBlockCDROM(char token, DWORD firstBlock, DWORD count, const BYTE* data, const BYTE* sessionKey,
                          DWORD sessionKeyLength);
DWORD DOV_ReadBlockCDROM(char token, DWORD firstBlock, DWORD count, BYTE* data);
DWORD DOV_SetDevice_MediaChanged(char token);
