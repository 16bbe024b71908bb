// The common password slots (forwarded to the fingerprint password calls), logout, reset
// to the factory state and write protection, which this family does not offer.
#include <cstring>

#include "families/f5304/DeviceWrapperOv5304.h"

namespace f5304 {
namespace {

constexpr BYTE kUserPasswordKind = 2;
constexpr int kInUse = 50;  // the secure volume could not be held

}  // namespace

IDWStatusPtr DeviceWrapperOv5304::SetPassword(const char* password, unsigned int length) noexcept
{
    return Run([&] { return DoSetFpPassword(password, length, kUserPasswordKind); });
}

IDWStatusPtr DeviceWrapperOv5304::ChangePassword(const char* oldPassword, unsigned int oldLength,
                                                 const char* newPassword, unsigned int newLength) noexcept
{
    return Run([&] { return DoChangeFpPassword(oldPassword, oldLength, newPassword, newLength); });
}

IDWStatusPtr DeviceWrapperOv5304::Login(const char* password, unsigned int length) noexcept
{
    return Run([&] { return DoLoginOpen(password, length); });
}

IDWStatusPtr DeviceWrapperOv5304::Logout(bool) noexcept
{
    return Run([&] { return DoLogout(); });
}

udw::DWStatus DeviceWrapperOv5304::DoLogout()
{
    Status status = SetContinuousAccess(false);
    bool notOpen = false;
    Merge(status, RunGetStatus(1, &notOpen));
    if (!status.IsOk()) {
        // State unreadable: log out anyway.
        status.SetError(0, nullptr);
        notOpen = false;
    }
    if (notOpen) return status;
    const int result = Post(CallId::FPD_Logout, {m_activeLetter, m_fpdSession.data(), kLogoutKind}, {55, 0});
    if (result != 0) Fail(status, "DeviceSDK:Logout", result, 12, "RA5304: Logout failed.", true);
    return status;
}

IDWStatusPtr DeviceWrapperOv5304::ResetToFactoryDefault() noexcept
{
    return Run([&] { return DoReset(); });
}

udw::DWStatus DeviceWrapperOv5304::DoReset()
{
    Status status = SetContinuousAccess(false);
    const FpResetOptions options{1, 1, 0};
    const int result = Post(CallId::FPD_ResetFpDevice,
                            {m_activeLetter, m_fpdSession.data(), 1, &options, kVolumeLabel}, {53, 0});
    if (result != 0) {
        // But for a volume in use (held before the reset is sent), the drive may have taken
        // the reset with its answer lost, or failed after it: it may hold the factory password.
        if (result != kInUse) status.AddMessage("RA5304: ResetToFactoryDefault: the factory password may be in force");
        Fail(status, "DeviceSDK:Reset", result, 14, "RA5304: Failed to reset device.", true);
    }
    return status;
}

IDWStatusPtr DeviceWrapperOv5304::SetWriteProtect(unsigned int) noexcept
{
    return Run([] { return Status(); });
}

IDWStatusPtr DeviceWrapperOv5304::GetWriteProtect(unsigned int* value) noexcept
{
    if (value != nullptr) *value = 0;
    return Run([] { return Status(); });
}

}  // namespace f5304
