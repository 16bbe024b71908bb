/*
 * Turns a call id and its raw argument words into one typed SDK call. DispatchCall hands the id to
 * Run, whose switch casts the words and calls through the SdkApi table, then writes the trace
 * record and returns the result. Four session checks have no table entry and are answered by
 * CheckFromRawStatus from the raw status bytes. The word positions read here must match the
 * argument lists the wrapper posts, as a mismatch is not caught by the compiler.
 */
#include "families/f5304/Ov5304.h"

#include <cstring>

#include "frame/TraceRecord.h"

namespace f5304 {

// An exception from the SDK call ends here and becomes kCallThrew, so it does not reach the worker
// that runs the dispatch.
int Ov5304::DispatchCall(CallId id)
{
    int result = 0;
    bool traced = false;
    try {
        traced = Run(id, result);
    } catch (...) {
        result = kCallThrew;
        // Run did not get to return true, so this is set by hand to have the failed call traced
        // too.
        traced = true;
    }
    // An id without a case, such as CloseAPI, answers 0 like a success and leaves no record.
    if (!traced) return 0;
    udw::TraceRecord record(CallName(static_cast<int>(id)), result);
    if (id == CallId::InitAPI) {
        // Read after the call, so the record shows the value InitAPI stored there; a null pointer
        // is recorded as 0.
        const auto* version = W<const unsigned*>(0);
        record.Int("*dwSDK_Vversion", version ? *version : 0);
    }
    record.Write();
    return result;
}

// Word 0 is the session and word 1 receives the answer as 0 or 1. The returned result only says
// whether the status could be read; if not, the answer byte is left untouched.
int Ov5304::CheckFromRawStatus(CallId id)
{
    unsigned char raw[32] = {};
    if (api_.FpdReadRawStatus(W<const unsigned char*>(0), raw) != 0) return kRawStatusUnreadable;
    bool answer = false;
    switch (id) {
    // This test takes all eight bits of byte 16, the next two only the low six. With 0x05 a
    // fingerprint is available but the set is not full, with 0x3F it is full, and with 0x40 all
    // three answers are no.
    case CallId::FPD_CheckInitialStateFromHandle: answer = raw[16] == 0; break;
    case CallId::FPD_CheckFpAvailableFromHandle: answer = (raw[16] & 0x3F) != 0; break;
    case CallId::FPD_CheckFpFullFromHandle: answer = (raw[16] & 0x3F) == 0x3F; break;
    // Only FPD_CheckFpAdminAuthFromHandle gets here, since Run passes on just the four check ids.
    default: answer = raw[12] != 0; break;
    }
    if (auto* out = W<unsigned char*>(1)) *out = answer ? 1 : 0;
    return 0;
}

// Sets r only when it returns true; with false the caller's value stands.
bool Ov5304::Run(CallId id, int& r)
{
    // Fetched for every id, but cases whose word 0 is a pointer, such as InitAPI, do not use it.
    const char t = Letter();
    using B = unsigned char;
    switch (id) {
    case CallId::InitAPI: r = api_.InitAPI(W<unsigned*>(0)); return true;
    case CallId::ListTokens:
        r = api_.ListTokens(W<_TUDVTokenInfo*>(0), W<unsigned*>(1), W<const unsigned*>(2), W<const unsigned*>(3),
                            W<int>(4));
        return true;
    case CallId::GetDeviceInfo: r = api_.GetDeviceInfo(t, W<_TUDVDeviceInfo*>(1)); return true;
    case CallId::SetPWS_ProtectHidden:
    case CallId::DisablePWS_ProtectHidden: {
        // Both functions have the same signature, so only the pointer differs and the words are
        // unpacked once.
        auto* call = id == CallId::SetPWS_ProtectHidden ? api_.SetPWS_ProtectHidden : api_.DisablePWS_ProtectHidden;
        r = call(t, W<unsigned>(1), W<unsigned>(2), W<const char*>(3), W<unsigned>(4), W<B>(5));
        return true;
    }
    case CallId::ClearPWS_ProtectHidden: r = api_.ClearPWS_ProtectHidden(t, W<unsigned>(1), W<unsigned>(2)); return true;
    case CallId::OpenContinuousAccess: r = api_.OpenContinuousAccess(t); return true;
    case CallId::CloseContinuousAccess: r = api_.CloseContinuousAccess(t, W<unsigned>(1)); return true;
    case CallId::WriteProtectHidden:
        r = api_.WriteProtectHidden(t, W<unsigned>(1), W<unsigned>(2), W<const B*>(3), W<const char*>(4),
                                    W<unsigned>(5));
        return true;
    case CallId::ReadProtectHidden:
        r = api_.ReadProtectHidden(t, W<unsigned>(1), W<unsigned>(2), W<B*>(3), W<const char*>(4), W<unsigned>(5));
        return true;
    case CallId::OpenLockedCDROM:
        r = api_.OpenLockedCDROM(t, W<unsigned>(1), W<const B*>(2), W<const B*>(3), W<const B*>(4), W<B*>(5),
                                 W<unsigned>(6));
        return true;
    // The whole word is compared with 0, so any non-zero value counts as true.
    case CallId::CloseLockedCDROM: r = api_.CloseLockedCDROM(t, m_args[1] != 0); return true;
    case CallId::WriteBlockCDROM:
        r = api_.WriteBlockCDROM(t, W<unsigned>(1), W<unsigned>(2), W<const B*>(3), W<const B*>(4), W<unsigned>(5));
        return true;
    case CallId::SetDevice_MediaChanged: r = api_.SetDevice_MediaChanged(t); return true;
    case CallId::isHID: r = api_.isHID(W<unsigned*>(0)); return true;
    case CallId::isReady_HIDmode: r = api_.isReady_HIDmode(W<unsigned*>(0)); return true;
    case CallId::Force_to_Enable_HID_Channel: r = api_.Force_to_Enable_HID_Channel(m_args[0] != 0); return true;
    case CallId::FPD_InitializeU3lHandle: r = api_.FPD_InitializeU3lHandle(t, W<B*>(1)); return true;
    case CallId::FPD_GetFppStatusFromHandle:
        r = api_.FPD_GetFppStatusFromHandle(W<const B*>(0), W<FppStatus*>(1));
        return true;
    case CallId::FPD_CheckInitialStateFromHandle:
    case CallId::FPD_CheckFpAvailableFromHandle:
    case CallId::FPD_CheckFpFullFromHandle:
    case CallId::FPD_CheckFpAdminAuthFromHandle: r = CheckFromRawStatus(id); return true;
    case CallId::FPD_ClearFpAuthentication: r = api_.FPD_ClearFpAuthentication(t, W<B*>(1)); return true;
    case CallId::FPD_SetFpPassword: r = api_.FPD_SetFpPassword(t, W<B*>(1), W<const char*>(2), W<B>(3)); return true;
    case CallId::FPD_LoginFpPassword: r = api_.FPD_LoginFpPassword(t, W<B*>(1), W<const char*>(2)); return true;
    case CallId::FPD_LoginFpPassword_OpenSecureDisk:
        r = api_.FPD_LoginFpPassword_OpenSecureDisk(t, W<B*>(1), W<const char*>(2), W<B>(3));
        return true;
    case CallId::FPD_Logout: r = api_.FPD_Logout(t, W<B*>(1), W<B>(2)); return true;
    case CallId::FPD_ChangeFpPassword:
        r = api_.FPD_ChangeFpPassword(t, W<B*>(1), W<const char*>(2), W<const char*>(3));
        return true;
    case CallId::FPD_GetFpNameList: r = api_.FPD_GetFpNameList(t, W<B*>(1), W<FpNameList*>(2)); return true;
    case CallId::FPD_Enroll:
        r = api_.FPD_Enroll(t, W<B*>(1), W<const char*>(2), W<B>(3), W<B>(4), W<FpdProgressHook>(5), W<void*>(6));
        return true;
    case CallId::FPD_DeleteFpRecord: r = api_.FPD_DeleteFpRecord(t, W<B*>(1), W<B>(2)); return true;
    case CallId::FPD_ChangeFpName:
        r = api_.FPD_ChangeFpName(t, W<B*>(1), W<const char*>(2), W<B>(3), W<B>(4), W<B>(5));
        return true;
    case CallId::FPD_Identify: r = api_.FPD_Identify(t, W<B*>(1), W<FpdProgressHook>(2), W<void*>(3)); return true;
    case CallId::FPD_Identify_OpenSecureDisk:
        r = api_.FPD_Identify_OpenSecureDisk(t, W<B*>(1), W<FpdProgressHook>(2), W<void*>(3), W<B>(4));
        return true;
    case CallId::FPD_ResetFpDevice: {
        FpResetOptions options{};
        // The wrapper posts the address of its options while the SDK takes them by value, so they
        // are copied here. A null pointer leaves them all zero.
        if (const auto* given = W<const FpResetOptions*>(3)) std::memcpy(&options, given, sizeof(options));
        r = api_.FPD_ResetFpDevice(t, W<B*>(1), m_args[2] != 0, options, W<const char*>(4));
        return true;
    }
    // Ids that only have a name, such as LockCDROM or the Mac ones, end here.
    default: return false;
    }
}

}  // namespace f5304
