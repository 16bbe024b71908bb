// Continuous access and the hidden-area pages: transfers run under continuous access,
// every other operation closes it first; a page without protection is protected with the
// built-in password on the fly.
#include "families/f5104/DeviceWrapperOv5104.h"

namespace f5104 {
namespace {

constexpr unsigned kPageSize = 512;
constexpr DWORD kContinuousKind = 2;
constexpr BYTE kProtectMode = 3;
constexpr int kNotProtected = 53;
constexpr int kWrongPassword = 56;
constexpr int kProtectedAlready = 49;
constexpr int kRefusedTransfer = 85;

}  // namespace

// ---- continuous access ----

udw::DWStatus DeviceWrapperOv5104::EnsureContinuousAccess(bool open)
{
    Lock lock(m_lock);
    ContinuousAccessState& e = m_continuousAccess[m_activeLetter];
    Status status;
    if (e.lastFailed || e.opened != open) {
        Status step = SwitchContinuousAccess(open);
        status.Merge(&step);
        if (status.IsOk()) e.opened = open;
    }
    e.lastFailed = !status.IsOk();
    return status;
}

// Open answers 54 when already open, close 55 when not open: both count as done.
udw::DWStatus DeviceWrapperOv5104::SwitchContinuousAccess(bool open)
{
    Lock lock(m_lock);
    Status status;
    const int result = Post(open ? Op::OpenContinuousAccess : Op::CloseContinuousAccess, {Letter(), kContinuousKind},
                            open ? 54 : 55);
    if (result != 0) {
        Fail(status, open ? "DeviceSDK:OpenContinuousAccess" : "DeviceSDK:CloseContinuousAccess", result, 1,
             kDeviceError, true);
    }
    return status;
}

// ---- page transfers ----

// Up to three tries of the pair: continuous access opened (whatever it answers), the page sent.
int DeviceWrapperOv5104::TransferPage(Status& status, bool write, unsigned char* page, unsigned int p)
{
    const platform::SecureBytes& password = m_settings->hiddenAreaPassword;
    return Repeat([&] {
        Status opened = EnsureContinuousAccess(true);
        status.Merge(&opened);
        const int result = PostOnce(write ? Op::WriteProtectHidden : Op::ReadProtectHidden,
                                    {Letter(), p, 1, page, password.data(), password.size()});
        // A refused transfer: the access recorded as open is gone (the drive was plugged in
        // again, say), so the next try opens it again.
        if (result == kRefusedTransfer) m_continuousAccess[m_activeLetter].opened = false;
        return result;
    });
}

udw::DWStatus DeviceWrapperOv5104::TransferPages(bool write, unsigned char* buffer, unsigned int pageCount,
                                                 unsigned int firstPage)
{
    Status status;
    if (pageCount == 0) return status;
    if (buffer == nullptr) {
        status.SetError(2, kOperationFailed);
        return status;
    }
    status = NeedSettings();
    if (!status.IsOk()) return status;
    for (unsigned int i = 0; i < pageCount; ++i) {
        const unsigned int p = firstPage + i;
        unsigned char* page = buffer + static_cast<std::size_t>(i) * kPageSize;
        int result = TransferPage(status, write, page, p);
        // A page without protection is protected with the built-in password. A read under
        // another password is not taken over: that would clear the page's owner's protection.
        const bool recover = result == kNotProtected || (write && result == kWrongPassword);
        if (recover) {
            IDWStatusPtr protect = SetHiddenPassword(p, 1, false);
            status.Merge(protect.get());
            result = TransferPage(status, write, page, p);
        }
        if (result == 0) continue;
        // A failed transfer does not leave the drive authenticated by its continuous access;
        // a protection set on the fly stays, and is said.
        Status closed = EnsureContinuousAccess(false);
        status.Merge(&closed);
        if (recover) status.AddMessage("VE5104: The page protection may be in force.");
        if (write) {
            Fail(status, "DeviceSDK::WriteHidden", result, 15, "VE5104: Failed to write into hidden area", false);
        } else if (result == -1) {
            Fail(status, "DeviceSDK::ReadHidden", result, 31, "VE5104: Wait event failed.", false);
        } else {
            Fail(status, "DeviceSDK::ReadHidden", result, 16, "VE5104: Failed to read from hidden area", false);
        }
        break;
    }
    return status;
}

IDWStatusPtr DeviceWrapperOv5104::WriteHidden(const unsigned char* data, unsigned int pageCount,
                                              unsigned int firstPage) noexcept
{
    // The SDK only reads the page of a write.
    return Run([&] { return TransferPages(true, const_cast<unsigned char*>(data), pageCount, firstPage); });
}

IDWStatusPtr DeviceWrapperOv5104::ReadHidden(unsigned char* buffer, unsigned int pageCount,
                                             unsigned int firstPage) noexcept
{
    return Run([&] { return TransferPages(false, buffer, pageCount, firstPage); });
}

// ---- page protection ----

udw::DWStatus DeviceWrapperOv5104::ProtectPages(unsigned int firstPage, unsigned int pageCount, bool all)
{
    Status status = EnsureContinuousAccess(false);
    Status need = NeedSettings();
    if (!need.IsOk()) return need;
    const platform::SecureBytes& password = m_settings->hiddenAreaPassword;
    auto protect = [&](unsigned int first, unsigned int count) {
        return Post(Op::SetPWS_ProtectHidden, {Letter(), first, count, password.data(), password.size(), kProtectMode});
    };
    int result = 0;
    if (all) {
        result = protect(firstPage, pageCount);
    } else {
        for (unsigned int i = 0; i < pageCount && result == 0; ++i) {
            const unsigned int p = firstPage + i;
            result = protect(p, 1);
            if (result == kProtectedAlready || result == kWrongPassword) {
                IDWStatusPtr cleared = CleanHiddenPassword(p, 1, false);
                status.Merge(cleared.get());
                result = protect(p, 1);
            }
        }
    }
    if (result != 0) Fail(status, "DeviceSDK::ReadHidden", result, 1, kDeviceError, false);
    return status;
}

udw::DWStatus DeviceWrapperOv5104::ClearPages(unsigned int firstPage, unsigned int pageCount, bool all)
{
    Status status = EnsureContinuousAccess(false);
    auto clear = [&](unsigned int first, unsigned int count) {
        return Post(Op::ClearPWS_ProtectHidden, {Letter(), first, count}, kNotProtected);
    };
    int result = 0;
    if (all) {
        result = clear(firstPage, pageCount);
    } else {
        for (unsigned int i = 0; i < pageCount && result == 0; ++i) result = clear(firstPage + i, 1);
    }
    if (result != 0) Fail(status, "DeviceSDK::CleanHidden", result, 1, kDeviceError, false);
    return status;
}

IDWStatusPtr DeviceWrapperOv5104::SetHiddenPassword(unsigned int firstPage, unsigned int pageCount, bool all) noexcept
{
    return Run([&] { return ProtectPages(firstPage, pageCount, all); });
}

IDWStatusPtr DeviceWrapperOv5104::CleanHiddenPassword(unsigned int firstPage, unsigned int pageCount,
                                                      bool all) noexcept
{
    return Run([&] { return ClearPages(firstPage, pageCount, all); });
}

}  // namespace f5104
