// GetDllInfo: the SDK's information text for a caller that names the SDK selector in the
// buffer's first 12 bytes, else its version word.
#include <cstring>
#include <string_view>

#include "families/f5104/Dov5104Api.h"
#include "families/f5104/api/SdkState.h"

namespace {

// Eleven characters and the literal's terminating zero fill the 12 bytes, so the comparison covers
// the zero as well: a buffer that carries on with other text after the "z" does not match.
constexpr char kSelector[12] = "k9r8m7t6w5z";

// 913 characters and the terminating zero.
constexpr std::string_view kInfoText =
    "For : ZU2263_VUR\r\n"
    "Version : 20090811\r\n"
    "Version : Standard ver 1.11 , 2009.08.10\r\n"
    "Chip : 2263\r\n"
    "F/W : FF03\r\n"
    "Mode : 7,21,28,30,31\r\n"
    "AES : Enable\r\n"
    "Function List:\r\n"
    "\tGetDllInfo\r\n"
    "\tDuv_isHID\r\n"
    "\tDuv_isReady_HIDmode\r\n"
    "\tDuv_InitAPI\r\n"
    "\tDuv_CloseAPI\r\n"
    "\tDuv_ListTokens\r\n"
    "\tDuv_GetDeviceInfo\r\n"
    "\tDuv_ReadHiddenArea\r\n"
    "\tDuv_WriteHiddenArea\r\n"
    "\tDuv_Make_CDKey\r\n"
    "\tDuv_LockCDROM\r\n"
    "\tDuv_UnlockCDROM\r\n"
    "\tDuv_OpenLockedCDROM\r\n"
    "\tDuv_CloseLockedCDROM\r\n"
    "\tDuv_WriteBlockCDROM\r\n"
    "\tDuv_ReadBlockCDROM\r\n"
    "\tDuv_SetDevice_MediaChanged\r\n"
    "\tDuv_SetPassword\r\n"
    "\tDuv_Login\r\n"
    "\tDuv_Logout\r\n"
    "\tDuv_ChangePassword\r\n"
    "\tDuv_DisablePassword\r\n"
    "\tDuv_ResetPassword\r\n"
    "\tDuv_ResizeCDPartition\r\n"
    "\tDuv_OpenContinuousAccess\r\n"
    "\tDuv_CloseContinuousAccess\r\n"
    "\tDuv_GetStatus\r\n"
    "\tDuv_SetWriteProtect\r\n"
    "\tDuv_GetWriteProtect\r\n"
    "\tDuv_SetPWS_ProtectHidden\r\n"
    "\tDuv_DisablePWS_ProtectHidden\r\n"
    "\tDuv_ClearPWS_ProtectHidden\r\n"
    "\tDuv_ReadProtectHidden\r\n"
    "\tDuv_WriteProtectHidden\r\n"
    "\tDuv_Get_Current_Number_of_Attempts_ProtectHidden\r\n";
// The text has no length parameter to guard it, so its size is a contract with callers: changing a
// line fails the build here until the 914 is changed too.
static_assert(kInfoText.size() + 1 == 914);

}  // namespace

DWORD GetDllInfo(char* buffer)
{
    // Null is answered before memcmp reads 12 bytes through it. A version request therefore needs
    // 12 readable bytes too, though only 4 are written.
    if (buffer == nullptr) return 20;
    if (std::memcmp(buffer, kSelector, sizeof kSelector) == 0) {
        std::memcpy(buffer, kInfoText.data(), kInfoText.size());
        // The view's size leaves out the zero, so the copy ends at index 912 and the terminator
        // goes to index 913.
        buffer[kInfoText.size()] = '\0';
    } else {
        // Least significant byte first on any host: 0x01020304 would be stored as 04 03 02 01.
        const unsigned char version[4] = {f5104::kSdkVersion & 0xFF, (f5104::kSdkVersion >> 8) & 0xFF, (f5104::kSdkVersion >> 16) & 0xFF,
                                          f5104::kSdkVersion >> 24};
        std::memcpy(buffer, version, sizeof version);
    }
    return 0;
}
