// The API functions the worker dispatches, as a table: the library's DOV_ functions by
// default; tests of the wrapper hand in a table of their own.
#pragma once

#include "families/shared/DovTypes.h"

namespace f5104 {

// Plain function pointers that Ov5104 calls without a null test, so a table must fill each entry
// whose op will be posted. The worker keeps a reference, not a copy, so the table has to outlive
// it. Several neighbours share a signature, so in a table filled by position a swap would compile
// unnoticed.
struct SdkApi {
    DWORD (*GetDllInfo)(char*);
    DWORD (*InitAPI)(DWORD*);
    DWORD (*CloseAPI)();
    DWORD (*ListTokens)(_TUDVTokenInfo*, DWORD*, const DWORD*, const DWORD*, int);
    DWORD (*GetDeviceInfo)(char, _TUDVDeviceInfo*);
    DWORD (*SetWriteProtect)(char, BYTE, BYTE);
    DWORD (*GetWriteProtect)(char, BYTE*);
    // Ov5104 supplies the last BYTE itself, as 1.
    DWORD (*SetPassword)(char, DWORD, const BYTE*, DWORD, DWORD, const char*, BYTE, BYTE);
    DWORD (*ChangePassword)(char, DWORD, const BYTE*, DWORD, const BYTE*, DWORD);
    DWORD (*ResetPassword)(char, DWORD, const BYTE*, DWORD, const char*, BYTE);
    DWORD (*Login)(char, DWORD, const BYTE*, DWORD, DWORD);
    DWORD (*Logout)(char, DWORD, BYTE);
    DWORD (*GetStatus)(char, DWORD, BYTE*, DWORD*, DWORD*);
    DWORD (*DisablePassword)(char, DWORD, const BYTE*, DWORD);
    DWORD (*SetPWS_ProtectHidden)(char, DWORD, DWORD, const BYTE*, DWORD, BYTE);
    // Must keep the type of SetPWS_ProtectHidden, since Ov5104 chooses between the two in one
    // expression; LockCDROM and UnlockCDROM are tied in the same way.
    DWORD (*DisablePWS_ProtectHidden)(char, DWORD, DWORD, const BYTE*, DWORD, BYTE);
    DWORD (*ClearPWS_ProtectHidden)(char, DWORD, DWORD);
    DWORD (*OpenContinuousAccess)(char, DWORD);
    DWORD (*CloseContinuousAccess)(char, DWORD);
    DWORD (*WriteProtectHidden)(char, DWORD, DWORD, const BYTE*, const BYTE*, DWORD);
    DWORD (*ReadProtectHidden)(char, DWORD, DWORD, BYTE*, const BYTE*, DWORD);
    // The three buffers are outputs, filled by the library's function with n, e and d, 64 bytes
    // each.
    DWORD (*Make_CDKey)(DWORD, BYTE*, BYTE*, BYTE*);
    DWORD (*LockCDROM)(char, DWORD, const BYTE*, const BYTE*, const BYTE*);
    DWORD (*UnlockCDROM)(char, DWORD, const BYTE*, const BYTE*, const BYTE*);
    DWORD (*OpenLockedCDROM)(char, DWORD, const BYTE*, const BYTE*, const BYTE*, BYTE*, DWORD);
    DWORD (*CloseLockedCDROM)(char, BYTE);
    DWORD (*ReadBlockCDROM)(char, DWORD, DWORD, BYTE*);
    // The last two are the session key and its length; with length 0 the library's function sends
    // the blocks unencrypted.
    DWORD (*WriteBlockCDROM)(char, DWORD, DWORD, const BYTE*, const BYTE*, DWORD);
    DWORD (*ResizePartition)(char, DWORD, const char*, const char*, const BYTE*, DWORD, BYTE);
};

// The table of the library's own DOV_ functions.
const SdkApi& Dov5104Functions();

}  // namespace f5104
