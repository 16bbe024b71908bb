// The wrapper's session layer as its own operations call it, for the tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "families/f3111/DeviceWrapperOv.h"
#include "tests/f3111/SessionFixture.h"

namespace f3111 {

struct Outcome {
    int code;
    std::string message;
};

inline Outcome Of(udw::DWStatus& status)
{
    return {status.GetCode(), status.GetMessage()};
}

// The session layer is internal to the wrapper; tests call it as the wrapper's own
// operations do.
struct SessionTestAccess {
    static Outcome Begin(Wrapper& w, std::uint8_t user, int slot, const platform::SecureBytes* personal = nullptr)
    {
        udw::DWStatus status;
        w.BeginSession(status, user, slot, personal);
        return Of(status);
    }
    static Outcome End(Wrapper& w, int slot)
    {
        udw::DWStatus status;
        w.EndSession(status, slot);
        return Of(status);
    }
    static Outcome Login(Wrapper& w, int slot, const std::string& password)
    {
        udw::DWStatus status;
        w.SS_Login(status, slot, platform::SecureBytes(password.begin(), password.end()));
        return Of(status);
    }
    static Outcome Logout(Wrapper& w, int slot)
    {
        udw::DWStatus status;
        w.SS_Logout(status, slot, false);
        return Of(status);
    }
    // The drive's word, not the cache.
    static bool LoggedIn(Wrapper& w, int slot)
    {
        udw::DWStatus status;
        _TUDV32DomainInfo* info = nullptr;
        w.DomainStatus(status, slot, false, &info);
        EXPECT_TRUE(status.IsOk()) << status.GetMessage();
        return info != nullptr && info->iIsLogin != 0;
    }
    static SessionSlot& Slot(Wrapper& w, int slot) { return w.Slot(slot); }
    static const platform::SecureBytes& LastUserPassword(Wrapper& w) { return w.m_lastUserPassword; }
};

}  // namespace f3111
