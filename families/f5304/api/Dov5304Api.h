// The 5304 (fingerprint) SDK API: plain functions that each build a device object for one
// call, send vendor commands through it and answer an int result code (0 success). The
// wrapper's marshaller is their only caller in the library; they run on its worker thread.
// The records of the token listing and of the device information are the 5104 API's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "families/shared/DovTypes.h"

struct FpNameList;  // frame/IDeviceWrapper.h: six packed records of 67 bytes

namespace f5304 {

inline constexpr std::uint32_t kSdkVersion = 0x20200526;
inline constexpr std::size_t kFpdHandleSize = 128;   // a sealed fingerprint session
inline constexpr std::size_t kFpPasswordSize = 16;   // every DOV_FPD_ password is a 16-byte field
inline constexpr std::size_t kFpRecordCount = 6;

#pragma pack(push, 1)

// The fingerprint processor's state, repacked from its 32-byte raw status.
struct FppStatus {
    std::uint8_t flags;        // raw 0
    std::uint8_t raw2;         // raw 2
    std::uint8_t raw3;         // raw 3
    std::uint8_t command;      // raw 6: the command the processor runs
    std::uint8_t event;        // raw 7: the progress event
    std::uint8_t raw17High;    // high nibble of raw 17
    std::uint8_t raw17Low;     // low nibble of raw 17
    std::uint8_t raw20;        // raw 20
    std::uint8_t raw22;        // raw 22
};

// What DOV_FPD_ResetFpDevice is asked to do after the reset.
struct FpResetOptions {
    std::uint32_t reserved1;   // the wrapper passes 1
    std::uint32_t fileSystem;  // 0 FAT by size, 1 exFAT, other: no file system
    std::uint32_t reserved2;
};

#pragma pack(pop)

static_assert(sizeof(FppStatus) == 9);
static_assert(sizeof(FpResetOptions) == 12);

// A 16-byte password field from length bytes of password: zero-padded, longer ones cut to
// 16 (as drives hold them). The DOV_FPD_ password calls read exactly these 16 bytes.
struct FpPasswordField {
    std::uint8_t bytes[kFpPasswordSize] = {};
    FpPasswordField() = default;
    FpPasswordField(const void* password, std::size_t length);
    ~FpPasswordField();
    FpPasswordField(const FpPasswordField&) = delete;
    FpPasswordField& operator=(const FpPasswordField&) = delete;
    const char* data() const { return reinterpret_cast<const char*>(bytes); }
};

// Progress of an enrolment or identification: a sealed copy of the session (128 bytes) and
// the hook's argument; 0 asks the operation to stop.
using FpdProgressHook = int (*)(const std::uint8_t* sealedSession, void* argument);

// Start, discovery and device information.
int DOV_InitAPI(DWORD* sdkVersion);
int DOV_Force_to_Enable_HID_Channel(bool force);
int DOV_isHID(DWORD* answer);
int DOV_isReady_HIDmode(DWORD* answer);
int DOV_ListTokens(_TUDVTokenInfo* infos, DWORD* count, const DWORD* vids, const DWORD* pids, int filterLength);
int DOV_GetDeviceInfo(char letter, _TUDVDeviceInfo* info);

// Hidden-area pages (callers number them from 0), continuous access and the CD-ROM area.
// Page passwords are 1 to 7 bytes.
int DOV_SetPWS_ProtectHidden(char letter, DWORD firstPage, DWORD pageCount, const char* password,
                             DWORD passwordLength, BYTE mode);
int DOV_DisablePWS_ProtectHidden(char letter, DWORD firstPage, DWORD pageCount, const char* password,
                                 DWORD passwordLength, BYTE mode);
int DOV_ClearPWS_ProtectHidden(char letter, DWORD firstPage, DWORD pageCount);
int DOV_ReadProtectHidden(char letter, DWORD firstPage, DWORD pageCount, BYTE* buffer, const char* password,
                          DWORD passwordLength);
int DOV_WriteProtectHidden(char letter, DWORD firstPage, DWORD pageCount, const BYTE* data, const char* password,
                           DWORD passwordLength);
int DOV_OpenContinuousAccess(char letter);
int DOV_CloseContinuousAccess(char letter, DWORD mode);
// keyRecordSize 512 with the three 64-byte blocks n, e, d (least significant byte first) and
// a 16-byte session key output; or 0 and no blocks for an unprotected area.
int DOV_OpenLockedCDROM(char letter, DWORD keyRecordSize, const BYTE* modulus, const BYTE* publicExponent,
                        const BYTE* privateExponent, BYTE* sessionKey, DWORD sessionKeyLength);
int DOV_CloseLockedCDROM(char letter, bool relock);
// Blocks of 2048 bytes, at most 32 per call.
int DOV_WriteBlockCDROM(char letter, DWORD firstBlock, DWORD blockCount, const BYTE* data, const BYTE* sessionKey,
                        DWORD sessionKeyLength);
int DOV_SetDevice_MediaChanged(char letter);

// The fingerprint controller, through the caller's sealed session handle (kFpdHandleSize).
int DOV_FPD_InitializeU3lHandle(char letter, std::uint8_t* handle);
int DOV_FPD_GetFppStatusFromHandle(const std::uint8_t* handle, FppStatus* out);
// The raw status (32 bytes) the last command left in the session: 0, or 20 for a null pointer.
int FpdReadRawStatus(const std::uint8_t* handle, std::uint8_t* out);
int DOV_FPD_CheckInitialStateFromHandle(const std::uint8_t* handle, bool* answer);
int DOV_FPD_CheckFpAvailableFromHandle(const std::uint8_t* handle, bool* answer);
int DOV_FPD_CheckFpFullFromHandle(const std::uint8_t* handle, bool* answer);
int DOV_FPD_CheckFpAdminAuthFromHandle(const std::uint8_t* handle, bool* answer);
int DOV_FPD_ClearFpAuthentication(char letter, std::uint8_t* handle);
int DOV_FPD_Logout(char letter, std::uint8_t* handle, BYTE kind);
int DOV_FPD_SetFpPassword(char letter, std::uint8_t* handle, const char* password, BYTE kind);
int DOV_FPD_LoginFpPassword(char letter, std::uint8_t* handle, const char* password);
int DOV_FPD_LoginFpPassword_OpenSecureDisk(char letter, std::uint8_t* handle, const char* password, BYTE openMode);
int DOV_FPD_ChangeFpPassword(char letter, std::uint8_t* handle, const char* oldPassword, const char* newPassword);
int DOV_FPD_GetFpNameList(char letter, std::uint8_t* handle, FpNameList* list);
int DOV_FPD_Enroll(char letter, std::uint8_t* handle, const char* name, BYTE nameLength, BYTE tag,
                   FpdProgressHook hook, void* hookArgument);
int DOV_FPD_DeleteFpRecord(char letter, std::uint8_t* handle, BYTE index);
int DOV_FPD_ChangeFpName(char letter, std::uint8_t* handle, const char* name, BYTE nameLength, BYTE tag, BYTE index);
int DOV_FPD_Identify(char letter, std::uint8_t* handle, FpdProgressHook hook, void* hookArgument);
int DOV_FPD_Identify_OpenSecureDisk(char letter, std::uint8_t* handle, FpdProgressHook hook, void* hookArgument,
                                    BYTE openMode);
// With a file system to write, the drive letter's volume is held first: 50 when it cannot be,
// with nothing sent.
int DOV_FPD_ResetFpDevice(char letter, std::uint8_t* handle, bool reformat, FpResetOptions options,
                          const char* volumeLabel);

}  // namespace f5304
