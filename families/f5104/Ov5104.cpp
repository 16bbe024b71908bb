/*
 * Turns a posted op code and its raw argument words into one call through the SdkApi table.
 * DispatchCall lets Run pick and make the call, then writes the trace record and hands back the
 * result. An exception from the call ends here as kCallCrashed, and an op that Run has no case for
 * gives 0 and leaves no trace. Output words are copied to the caller's pointers before the record
 * is written.
 */
#include "families/f5104/Ov5104.h"

#include "frame/TraceRecord.h"

namespace f5104 {

int Ov5104::DispatchCall(Op op)
{
    int result = 0;
    bool traced = false;
    try {
        traced = Run(op, result);
    } catch (...) {
        // Run threw before its return value could be assigned, so traced is still false here;
        // without setting it the crash would be returned as 0 and go unrecorded.
        result = kCallCrashed;
        traced = true;
    }
    if (!traced) return 0;
    if (op == Op::InitAPI) {
        // Read after the call, so the record shows what the call left in the caller's word; a null
        // pointer is logged as 0.
        const auto* version = W<const DWORD*>(0);
        udw::TraceRecord(OpName(static_cast<int>(op)), result)
            .Int("*dwSDK_Vversion", version ? *version : 0)
            .Write();
    } else {
        udw::TraceRecord(OpName(static_cast<int>(op)), result).Write();
    }
    return result;
}

// The return value says only whether the op has a case; the call's own answer, failures included,
// goes to r. Ops that take the token letter number their other arguments from word 1, while
// GetDllInfo, InitAPI, ListTokens and Make_CDKey start at word 0.
bool Ov5104::Run(Op op, int& r)
{
    const char t = Letter();
    switch (op) {
    case Op::GetDllInfo: r = static_cast<int>(api_.GetDllInfo(W<char*>(0))); return true;
    case Op::InitAPI: r = static_cast<int>(api_.InitAPI(W<DWORD*>(0))); return true;
    case Op::CloseAPI: r = static_cast<int>(api_.CloseAPI()); return true;
    case Op::ListTokens:
        r = static_cast<int>(api_.ListTokens(W<_TUDVTokenInfo*>(0), W<DWORD*>(1), W<const DWORD*>(2),
                                             W<const DWORD*>(3), W<int>(4)));
        return true;
    case Op::GetDeviceInfo: r = static_cast<int>(api_.GetDeviceInfo(t, W<_TUDVDeviceInfo*>(1))); return true;
    case Op::SetWriteProtect: r = static_cast<int>(api_.SetWriteProtect(t, W<BYTE>(1), W<BYTE>(2))); return true;
    case Op::GetWriteProtect: {
        // The call gets a local, so a null output word costs the caller only the copy. The copy
        // does not depend on r: after a failure that wrote nothing, the caller's byte becomes 0.
        BYTE value = 0;
        r = static_cast<int>(api_.GetWriteProtect(t, &value));
        if (auto* out = W<BYTE*>(1)) *out = value;
        return true;
    }
    case Op::SetPassword:
        // The closing 1 is fixed here and not taken from the argument words; ResetPassword and
        // Login do the same.
        r = static_cast<int>(api_.SetPassword(t, W<DWORD>(1), W<const BYTE*>(2), W<DWORD>(3), W<DWORD>(4),
                                              W<const char*>(5), W<BYTE>(6), 1));
        return true;
    case Op::ChangePassword:
        r = static_cast<int>(api_.ChangePassword(t, W<DWORD>(1), W<const BYTE*>(2), W<DWORD>(3), W<const BYTE*>(4),
                                                 W<DWORD>(5)));
        return true;
    case Op::ResetPassword:
        r = static_cast<int>(
            api_.ResetPassword(t, W<DWORD>(1), W<const BYTE*>(2), W<DWORD>(3), W<const char*>(4), 1));
        return true;
    case Op::Login: r = static_cast<int>(api_.Login(t, W<DWORD>(1), W<const BYTE*>(2), W<DWORD>(3), 1)); return true;
    // The whole word is tested, not its low byte: 0x100 gives 1, where a cast to BYTE would give
    // 0.
    case Op::Logout: r = static_cast<int>(api_.Logout(t, W<DWORD>(1), m_args[2] != 0 ? 1 : 0)); return true;
    case Op::GetStatus: {
        // As in GetWriteProtect, each of the three outputs may be null on its own, and the zeros
        // set here reach the caller if the call writes nothing.
        BYTE flag = 0;
        DWORD word = 0;
        DWORD status = 0;
        r = static_cast<int>(api_.GetStatus(t, W<DWORD>(1), &flag, &word, &status));
        if (auto* out = W<BYTE*>(2)) *out = flag;
        if (auto* out = W<DWORD*>(3)) *out = word;
        if (auto* out = W<DWORD*>(4)) *out = status;
        return true;
    }
    case Op::DisablePassword:
        r = static_cast<int>(api_.DisablePassword(t, W<DWORD>(1), W<const BYTE*>(2), W<DWORD>(3)));
        return true;
    case Op::SetPWS_ProtectHidden:
    case Op::DisablePWS_ProtectHidden: {
        // Both entries have the same signature, so one argument list serves the two ops; a change
        // to either signature in SdkApi breaks this choice.
        auto* call = op == Op::SetPWS_ProtectHidden ? api_.SetPWS_ProtectHidden : api_.DisablePWS_ProtectHidden;
        r = static_cast<int>(call(t, W<DWORD>(1), W<DWORD>(2), W<const BYTE*>(3), W<DWORD>(4), W<BYTE>(5)));
        return true;
    }
    case Op::ClearPWS_ProtectHidden:
        r = static_cast<int>(api_.ClearPWS_ProtectHidden(t, W<DWORD>(1), W<DWORD>(2)));
        return true;
    case Op::OpenContinuousAccess: r = static_cast<int>(api_.OpenContinuousAccess(t, W<DWORD>(1))); return true;
    case Op::CloseContinuousAccess: r = static_cast<int>(api_.CloseContinuousAccess(t, W<DWORD>(1))); return true;
    case Op::WriteProtectHidden:
        r = static_cast<int>(api_.WriteProtectHidden(t, W<DWORD>(1), W<DWORD>(2), W<const BYTE*>(3),
                                                     W<const BYTE*>(4), W<DWORD>(5)));
        return true;
    case Op::ReadProtectHidden:
        r = static_cast<int>(
            api_.ReadProtectHidden(t, W<DWORD>(1), W<DWORD>(2), W<BYTE*>(3), W<const BYTE*>(4), W<DWORD>(5)));
        return true;
    case Op::Make_CDKey:
        r = static_cast<int>(api_.Make_CDKey(W<DWORD>(0), W<BYTE*>(1), W<BYTE*>(2), W<BYTE*>(3)));
        return true;
    case Op::LockCDROM:
    case Op::UnlockCDROM: {
        // Words 2, 3 and 4 are the key parts n, e and d, in the order the library's functions take
        // them.
        auto* call = op == Op::LockCDROM ? api_.LockCDROM : api_.UnlockCDROM;
        r = static_cast<int>(call(t, W<DWORD>(1), W<const BYTE*>(2), W<const BYTE*>(3), W<const BYTE*>(4)));
        return true;
    }
    case Op::OpenLockedCDROM:
        r = static_cast<int>(api_.OpenLockedCDROM(t, W<DWORD>(1), W<const BYTE*>(2), W<const BYTE*>(3),
                                                  W<const BYTE*>(4), W<BYTE*>(5), W<DWORD>(6)));
        return true;
    case Op::CloseLockedCDROM: r = static_cast<int>(api_.CloseLockedCDROM(t, W<BYTE>(1))); return true;
    case Op::ReadBlockCDROM:
        r = static_cast<int>(api_.ReadBlockCDROM(t, W<DWORD>(1), W<DWORD>(2), W<BYTE*>(3)));
        return true;
    case Op::WriteBlockCDROM:
        r = static_cast<int>(api_.WriteBlockCDROM(t, W<DWORD>(1), W<DWORD>(2), W<const BYTE*>(3), W<const BYTE*>(4),
                                                  W<DWORD>(5)));
        return true;
    case Op::ResizePartition:
        // The second string, the byte pointer and its DWORD are fixed to null, null and 0, so the
        // last parameter comes from word 3.
        r = static_cast<int>(api_.ResizePartition(t, W<DWORD>(1), W<const char*>(2), nullptr, nullptr, 0, W<BYTE>(3)));
        return true;
    // Op codes without a case, such as FormatPartition or isHID, end here with r untouched.
    default: return false;
    }
}

}  // namespace f5104
