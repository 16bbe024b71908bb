// The secure partition's one user password: set, change, login, logout, removal, its size
// and the factory reset. An empty password means the built-in default user password.
#include "families/f5104/DeviceWrapperOv5104.h"

#include <algorithm>
#include <string>

namespace f5104 {
namespace {

constexpr DWORD kSecure = 1;
constexpr std::size_t kSdkPasswordLength = 16;

// The SDK takes at most 16 bytes of a password.
DWORD SdkLength(const platform::SecureBytes& password)
{
    return static_cast<DWORD>(std::min(password.size(), kSdkPasswordLength));
}

platform::SecureBytes Copy(const char* password, unsigned int length)
{
    if (password == nullptr) return {};
    return platform::SecureBytes(password, password + length);
}

// Per change, the SDK results of a refusal before its change command went out, or of the
// drive refusing that command: any other failure may hide a change the drive made, its
// answer lost. SetPassword's 21, 23, 70, 72, 73 and 83 come from the checks, the lock-state
// proof and the attribute switch before its FF A2; ChangePassword's from those before FF A6.
constexpr int kSetRefusals[] = {19, 20, 21, 23, 24, 34, 49, 50, 53, 56, 57, 70, 72, 73, 75, 83, 84};
constexpr int kChangeRefusals[] = {19, 20, 21, 23, 24, 34, 49, 50, 53, 56, 57, 70, 72, 73, 75, 84};
// The reset's 50 (the volume held after it), 56 and 57 (the layout-8 login) can follow its FF A2.
constexpr int kResetRefusals[] = {19, 20, 34, 49, 53, 75, 84};

}  // namespace

int DeviceWrapperOv5104::PostChange(Op op, Words args, Refusals refusals, bool& mayHaveChanged, int rewrite)
{
    return Repeat([&] {
        const int result = PostOnce(op, args, rewrite);
        mayHaveChanged |= result != 0 && std::find(refusals.begin(), refusals.end(), result) == refusals.end();
        return result;
    });
}

void DeviceWrapperOv5104::FailChange(Status& status, bool mayHaveChanged, const char* mayHold, const char* tag,
                                     int result, int code, const char* line)
{
    if (mayHaveChanged) status.AddMessage(mayHold);
    Fail(status, tag, result, code, line, true);
}

platform::SecureBytes DeviceWrapperOv5104::UserPassword(const char* password, unsigned int length) const
{
    if (password != nullptr && length != 0) return Copy(password, length);
    return m_settings ? m_settings->defaultUserPassword : platform::SecureBytes{};
}

udw::DWStatus DeviceWrapperOv5104::CheckPasswordLength(const platform::SecureBytes& password)
{
    Lock lock(m_lock);
    Status status;
    const auto min = static_cast<std::size_t>(GetMinPasswordLength());
    const auto max = static_cast<std::size_t>(GetMaxPasswordLength());
    if (password.size() < min) {
        status.AddMessage(("Expected minimum password length = " + std::to_string(min)).c_str());
        status.SetError(21, "VE5104: Input password too short.");
    } else if (password.size() > max) {
        status.AddMessage(("Expected maximum password length = " + std::to_string(max)).c_str());
        status.SetError(22, "VE5104: Input password too long.");
    }
    return status;
}

udw::DWStatus DeviceWrapperOv5104::DoSetPassword(const platform::SecureBytes& password)
{
    Status status = EnsureContinuousAccess(false);
    Status checked = CheckPasswordLength(password);
    status.Merge(&checked);
    if (!status.IsOk()) return status;
    bool changed = false;
    const int result = PostChange(Op::SetPassword,
                                  {Letter(), kSecure, password.data(), SdkLength(password), 1, kVolumeLabel, 1}, kSetRefusals,
                                  changed);
    if (result != 0) {
        FailChange(status, changed, "VE5104: SetPassword: the new password may be in force", "DeviceSDK:SetPassword",
                   result, 1, "VE5104: Device reported an error.");
    }
    return status;
}

udw::DWStatus DeviceWrapperOv5104::DoChangePassword(const platform::SecureBytes& oldPassword,
                                                    const platform::SecureBytes& newPassword)
{
    Status status = EnsureContinuousAccess(false);
    Status checked = CheckPasswordLength(newPassword);
    status.Merge(&checked);
    if (!status.IsOk()) return status;
    bool changed = false;
    const int result = PostChange(Op::ChangePassword,
                                  {Letter(), kSecure, oldPassword.data(), SdkLength(oldPassword), newPassword.data(),
                                   SdkLength(newPassword)},
                                  kChangeRefusals, changed);
    if (result != 0) {
        FailChange(status, changed, "VE5104: ChangePassword: the new password may be in force",
                   "DeviceSDK:ChangePassword", result, 9, "VE5104: Failed to change user password.");
    }
    return status;
}

// Asks the lock state first: nothing to do when the partition is already as asked. A
// failed query is kept as lines only and the SDK call decides.
udw::DWStatus DeviceWrapperOv5104::DoLoginOrLogout(bool login, const platform::SecureBytes& password, bool force)
{
    Status status = EnsureContinuousAccess(false);
    bool locked = false;
    Status query = GetStatus(kSecure, locked);
    status.Merge(&query);
    if (!status.IsOk()) {
        status.SetError(0, nullptr);
    } else if (login != locked) {
        return status;
    }
    if (login) {
        const int result = Post(Op::Login, {Letter(), kSecure, password.data(), SdkLength(password)}, 54);
        if (result != 0) Fail(status, "DeviceSDK:Login", result, 11, "VE5104: Login failed.", true);
    } else {
        const int result = Post(Op::Logout, {Letter(), kSecure, force ? 1 : 0}, 55);
        if (result != 0) Fail(status, "DeviceSDK:Logout", result, 12, "VE5104: Logout failed.", true);
    }
    return status;
}

// The stored device information is refreshed first: after a SetPassword it would still
// say no password is set, and the removal would answer success doing nothing.
udw::DWStatus DeviceWrapperOv5104::DoDisablePassword(const platform::SecureBytes& password)
{
    Status status = EnsureContinuousAccess(false);
    DeviceList ignored;
    Status listed = Enumeration(ignored);
    status.Merge(&listed);
    Status info = GetDeviceInfo();
    status.Merge(&info);
    if (!status.IsOk() || m_deviceInfo.iIsSecurePasswordSet == 0) return status;
    const int result = Post(Op::DisablePassword, {Letter(), kSecure, password.data(), SdkLength(password)});
    if (result != 0) {
        Fail(status, "DeviceSDK:DisableSecurePartitionPassword", result, 32,
             "VE5104: Disable secure partition password failed.", true);
    }
    return status;
}

udw::DWStatus DeviceWrapperOv5104::DoGetSecurePartitionSize(unsigned int* size)
{
    Status status = EnsureContinuousAccess(false);
    if (!status.IsOk()) return status;
    Status info = GetDeviceInfo();
    status.Merge(&info);
    if (status.IsOk()) *size = m_deviceInfo.dwCDROMSize;
    return status;
}

// The SDK takes the new size of the public partition: secure + CD-ROM − the new secure
// size. A new secure size above the sum would wrap; it is refused.
udw::DWStatus DeviceWrapperOv5104::DoResize(unsigned int newSecureSize)
{
    Status status = EnsureContinuousAccess(false);
    if (!status.IsOk()) return status;
    Status info = GetDeviceInfo();
    status.Merge(&info);
    if (!status.IsOk()) return status;
    const std::uint64_t total =
        std::uint64_t{m_deviceInfo.dwSecureAreaSize} + std::uint64_t{m_deviceInfo.dwCDROMSize};
    if (newSecureSize > total) {
        status.AddMessage(("VE5104: The secure partition cannot be larger than " + std::to_string(total) + ".").c_str());
        status.SetError(33, "VE5104: Resize secure partition failed.");
        return status;
    }
    const auto size = static_cast<DWORD>(total - newSecureSize);
    const int result = Post(Op::ResizePartition, {Letter(), size, kVolumeLabel, 1});
    if (result != 0) {
        Fail(status, "DeviceSDK:ResizeSecurePartition", result, 33, "VE5104: Resize secure partition failed.", true);
    }
    return status;
}

udw::DWStatus DeviceWrapperOv5104::DoReset()
{
    Status status = EnsureContinuousAccess(false);
    const platform::SecureBytes& password = m_settings->defaultUserPassword;
    bool changed = false;
    const int result =
        PostChange(Op::ResetPassword, {Letter(), kSecure, password.data(), password.size(), kVolumeLabel},
                                  kResetRefusals, changed, 53);
    if (result != 0) {
        FailChange(status, changed, "VE5104: ResetToFactoryDefault: the default user password may be in force",
                   "DeviceSDK:Reset", result, 14, "VE5104: Failed to reset device.");
    }
    return status;
}

// ---- the slots ----

IDWStatusPtr DeviceWrapperOv5104::SetPassword(const char* password, unsigned int length) noexcept
{
    return Run([&] {
        Status need = NeedSettings();
        return need.IsOk() ? DoSetPassword(UserPassword(password, length)) : need;
    });
}

IDWStatusPtr DeviceWrapperOv5104::ChangePassword(const char* oldPassword, unsigned int oldLength,
                                                 const char* newPassword, unsigned int newLength) noexcept
{
    return Run([&] {
        Status need = NeedSettings();
        return need.IsOk() ? DoChangePassword(UserPassword(oldPassword, oldLength), Copy(newPassword, newLength))
                           : need;
    });
}

IDWStatusPtr DeviceWrapperOv5104::Login(const char* password, unsigned int length) noexcept
{
    return Run([&] {
        Status need = NeedSettings();
        return need.IsOk() ? DoLoginOrLogout(true, UserPassword(password, length), false) : need;
    });
}

IDWStatusPtr DeviceWrapperOv5104::Logout(bool force) noexcept
{
    return Run([&] { return DoLoginOrLogout(false, {}, force); });
}

IDWStatusPtr DeviceWrapperOv5104::DisableSecurePartitionPassword(const char* password, unsigned int length) noexcept
{
    return Run([&] {
        Status need = NeedSettings();
        return need.IsOk() ? DoDisablePassword(UserPassword(password, length)) : need;
    });
}

IDWStatusPtr DeviceWrapperOv5104::GetSecurePartitionSize(unsigned int* size) noexcept
{
    if (size == nullptr) return Coded(2, kOperationFailed);
    return Run([&] { return DoGetSecurePartitionSize(size); });
}

IDWStatusPtr DeviceWrapperOv5104::ResizeSecurePartition(unsigned int newSecureSize) noexcept
{
    return Run([&] { return DoResize(newSecureSize); });
}

IDWStatusPtr DeviceWrapperOv5104::ResetToFactoryDefault() noexcept
{
    return Run([&] {
        Status need = NeedSettings();
        return need.IsOk() ? DoReset() : need;
    });
}

}  // namespace f5104
