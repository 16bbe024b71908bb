// Passwords, login and factory reset. The adapter's status report says nothing about
// whether it accepted a password: a login is judged by the lock state it leaves.
#include <string>

#include "families/disk/DeviceWrapperOvHdd.h"
#include "families/disk/StatusSteps.h"
#include "frame/TraceRecord.h"
#include "frame/StatusCodes.h"

namespace disk {
namespace {

platform::SecureBytes SecureCopy(const char* password, unsigned int length)
{
    if (password == nullptr) return {};
    return platform::SecureBytes(password, password + length);
}

const unsigned char* Bytes(const platform::SecureBytes& password)
{
    return password.data();
}

int Length(const platform::SecureBytes& password)
{
    return static_cast<int>(password.size());
}

udw::DWStatus NoSession(const char* operation)
{
    return Failed(udw::kOperationFailed, std::string("DWOvHdd: ") + operation + ": ERROR - session is not open !!!");
}

// A command that failed though its answer alone may have been lost, the adapter having
// carried it out: the step's code and line, and below the line what the drive may hold.
void FailedMaybeDone(udw::DWStatus& status, int code, const char* line, const char* mayHold)
{
    status.AddMessage(mayHold);
    status.SetError(code, line);
}

}  // namespace

udw::DWStatus DeviceWrapperOvHdd::CheckPasswordLength(const platform::SecureBytes& password)
{
    const auto length = static_cast<long long>(password.size());
    Status status;
    if (length < GetMinPasswordLength()) {
        status.AddMessage(("Expected minimum password length = " + std::to_string(GetMinPasswordLength())).c_str());
        status.SetError(udw::kPasswordTooShort, "DWHDD: Input password too short.");
    } else if (length > GetMaxPasswordLength()) {
        status.AddMessage(("Expected maximum password length = " + std::to_string(GetMaxPasswordLength())).c_str());
        status.SetError(udw::kPasswordTooLong, "DWHDD: Input password too long.");
    }
    return status;
}

udw::DWStatus DeviceWrapperOvHdd::NeedSettings(const char* operation) const
{
    if (m_context->settings.HasPasswords()) return {};
    return Failed(udw::kOperationFailed, std::string("DWOvHdd: ") + operation + ": password settings missing");
}

platform::SecureBytes DeviceWrapperOvHdd::WithSuffix(const platform::SecureBytes& password) const
{
    platform::SecureBytes out;
    out.reserve(password.size() + 1);
    out.assign(password.begin(), password.end());
    out.push_back(*m_context->settings.masterPasswordSuffix);
    return out;
}

bool DeviceWrapperOvHdd::IsUnlocked()
{
    return m_sdk.Orv_isUnlocked(m_handleSession);
}

bool DeviceWrapperOvHdd::ReadStartState(Status& status, const char* operation, bool* unlocked)
{
    const OvHddMultithread::LockState state = m_sdk.Orv_lockState(m_handleSession);
    if (state == OvHddMultithread::LockState::kUnknown) {
        status.SetError(udw::kOperationFailed, (std::string("DWOvHdd: ") + operation + ": lock state unknown").c_str());
        return false;
    }
    *unlocked = state == OvHddMultithread::LockState::kUnlocked;
    return true;
}

// ---- login and logout ----

udw::DWStatus DeviceWrapperOvHdd::DoLogin(const platform::SecureBytes& password)
{
    if (!HasSession()) return NoSession("Login");
    Status status;
    if (!MergeStep(status, CheckPasswordLength(password))) return status;
    if (m_sdk.Orv_doAuthUser(m_handleSession, Bytes(password), Length(password)) != 0) {
        status.SetError(udw::kLoginFailed, "DWOvHdd: Login: DoAuthUser failed");
        return status;
    }
    if (!IsUnlocked()) {
        status.SetError(udw::kWrongPassword, "DWOvHdd: Login: device locked");
        return status;
    }
    RefreshDeviceList();
    return status;
}

udw::DWStatus DeviceWrapperOvHdd::DoMPLogin(const platform::SecureBytes& password)
{
    if (!HasSession()) return NoSession("MPLogin");
    Status status;
    if (!MergeStep(status, NeedSettings("MPLogin"))) return status;
    const platform::SecureBytes sent = WithSuffix(password);
    if (m_sdk.Orv_doAuthAdmin(m_handleSession, Bytes(sent), Length(sent)) != 0) {
        status.SetError(udw::kLoginFailed, "DWOvHdd: MPLogin: DoAuthAdmin failed");
        return status;
    }
    if (!IsUnlocked()) {
        status.SetError(udw::kWrongPassword, "DWOvHdd: Wrong password");
        return status;
    }
    RefreshDeviceList();
    return status;
}

udw::DWStatus DeviceWrapperOvHdd::DoLogout()
{
    if (!HasSession()) return NoSession("Logout");
    if (m_sdk.Orv_doUnAuth(m_handleSession) != 0) return Failed(udw::kLogoutFailed, "DWOvHdd: Logout: DoUnAuth failed");
    if (IsUnlocked()) return Failed(udw::kLogoutFailed, "DWOvHdd: DoUnAuth: device still unlocked");
    RefreshDeviceList();
    return {};
}

// Login or MPLogin on its own: once the password was sent, the adapter may have taken it
// though an answer or the state read was lost. A failure is reported only after a logout,
// so that a caller told "locked" never leaves an open drive; a failed logout is the answer.
udw::DWStatus DeviceWrapperOvHdd::DoLoginAlone(const platform::SecureBytes& password, bool master)
{
    Status status = master ? DoMPLogin(password) : DoLogin(password);
    const bool sent = status.GetCode() == udw::kLoginFailed || status.GetCode() == udw::kWrongPassword;
    if (sent && m_sdk.Orv_doUnAuth(m_handleSession) != 0) {
        status.SetError(udw::kLogoutFailed, "DWOvHdd: Logout: DoUnAuth failed");
    }
    return status;
}

// A login or logout inside a sequence: its answer may be lost though the adapter took it,
// so the lock state it leaves decides whether the sequence goes on. A failure that the
// state belies is dropped; stopping is a failure, with the step's own line when the step
// itself reported none (a failed state read).

bool DeviceWrapperOvHdd::MasterLoginHolds(Status& status, const platform::SecureBytes& password)
{
    Status login = DoMPLogin(password);
    if (IsUnlocked()) return true;
    if (login.IsOk()) login.SetError(udw::kWrongPassword, "DWOvHdd: Wrong password");
    MergeStep(status, std::move(login));
    EndOwnLogin(status);
    return false;
}

// A sequence that stops after its own login logs out: the adapter may have taken the login
// whatever its answers and the state read said. A logout that works keeps the status as it
// was; one that fails is reported below the failure that stopped the sequence, or as the
// answer when there was none, as the drive may be open.
void DeviceWrapperOvHdd::EndOwnLogin(Status& status)
{
    Status logout = DoLogout();
    if (logout.IsOk()) return;
    if (status.IsOk()) {
        MergeStep(status, std::move(logout));
        return;
    }
    logout.Merge(&status);
    status = std::move(logout);
}

// The end of a user-password change: log out, log in with the new password, and lock again
// a drive that began locked, also when that login fails (its answer may be lost though the
// adapter took it).
void DeviceWrapperOvHdd::LogInAgainWith(Status& status, const platform::SecureBytes& password, bool wasUnlocked)
{
    if (!MergeStep(status, DoLogout())) return;
    MergeStep(status, DoLogin(password));
    if (!wasUnlocked) EndOwnLogin(status);
}

bool DeviceWrapperOvHdd::LogoutHolds(Status& status)
{
    Status logout = DoLogout();
    if (!IsUnlocked()) return true;
    if (logout.IsOk()) logout.SetError(udw::kLogoutFailed, "DWOvHdd: DoUnAuth: device still unlocked");
    MergeStep(status, std::move(logout));
    return false;
}

// ---- setting and changing ----

udw::DWStatus DeviceWrapperOvHdd::DoSetPassword(const platform::SecureBytes& password)
{
    Status status;
    if (!MergeStep(status, CheckPasswordLength(password))) return status;
    if (!HasSession()) return NoSession("SetPassword");
    if (!MergeStep(status, NeedSettings("SetPassword"))) return status;
    if (!IsUnlocked()) return Failed(udw::kOperationFailed, "DWOvHdd: SetPassword: ERROR - Login first !!!");
    if (MergeStep(status, DoChangePassword(*m_context->settings.defaultUserPassword, password))) {
        MergeStep(status, DoLogout());
    }
    return status;
}

udw::DWStatus DeviceWrapperOvHdd::DoSetMasterPassword(const platform::SecureBytes& password)
{
    Status status;
    if (!MergeStep(status, CheckPasswordLength(password))) return status;
    if (HasSession()) {
        bool unlocked = false;
        if (!ReadStartState(status, "SetMasterPassword", &unlocked)) return status;
        if (unlocked) return Failed(udw::kDeviceInUse, "DWOvHdd: SetMasterPassword: device in use");
    }
    if (!MergeStep(status, NeedSettings("SetMasterPassword"))) return status;
    const platform::SecureBytes& factory = *m_context->settings.defaultMasterPassword;
    if (!MergeStep(status, DoMPLogin(factory))) {
        status.SetError(udw::kChangeAdminPasswordFailed, "DWOvHdd: SetMasterPassword");
        // The adapter may have taken the login though its answer was lost.
        if (HasSession()) EndOwnLogin(status);
        return status;
    }
    // Logged in as master for the change: a failed change locks the drive again.
    if (!MergeStep(status, DoChangeMasterPassword(factory, password, true))) EndOwnLogin(status);
    return status;
}

udw::DWStatus DeviceWrapperOvHdd::DoChangePassword(platform::SecureBytes oldPassword,
                                                   const platform::SecureBytes& newPassword)
{
    if (!HasSession()) return NoSession("ChangePassword");
    Status status;
    if (!MergeStep(status, CheckPasswordLength(newPassword))) return status;
    if (oldPassword.empty()) {
        if (!MergeStep(status, NeedSettings("ChangePassword"))) return status;
        oldPassword = *m_context->settings.defaultUserPassword;
    }
    bool wasUnlocked = false;
    if (!ReadStartState(status, "ChangePassword", &wasUnlocked)) return status;
    // A drive that began locked is locked again on every stop after the first login.
    if (!MergeStep(status, DoLogin(oldPassword))) {
        if (!wasUnlocked) EndOwnLogin(status);
        return status;
    }
    if (m_sdk.Orv_changePasswordUser(m_handleSession, Bytes(oldPassword), Length(oldPassword), Bytes(newPassword),
                                     Length(newPassword)) != 0) {
        FailedMaybeDone(status, udw::kChangeUserPasswordFailed, "DWOvHdd: ChangePassword: ChangePasswordUser failed",
                        "DWOvHdd: ChangePassword: the new password may be in force");
        if (!wasUnlocked) EndOwnLogin(status);
        return status;
    }
    LogInAgainWith(status, newPassword, wasUnlocked);
    return status;
}

// An unlocked drive that reads locked (or unreadable) after a change answered as done: the
// adapter ended the login, for a wrong old password or for a resent change that the first
// send had made. Only a master login of the caller's own is opened again, with the new
// password; a failed answer that the open drive belies is no failure, a failure is reported
// locked. Otherwise the login it had is unknown (the adapter tells locked or not, not whose)
// and a master login would give rights it may never have had: the change is reported failed,
// perhaps in force, and the drive left as it is.
void DeviceWrapperOvHdd::ReopenAfterChange(Status& status, const platform::SecureBytes& newPassword,
                                           bool reopenAsMaster)
{
    if (!reopenAsMaster) {
        FailedMaybeDone(status, udw::kChangeAdminPasswordFailed,
                        "DWOvHdd: ChangeMasterPassword: ChangePasswordAdmin failed",
                        "DWOvHdd: ChangeMasterPassword: the new password may be in force");
        return;
    }
    Status login = DoMPLogin(newPassword);
    if (!login.IsOk() && !IsUnlocked()) {
        MergeStep(status, std::move(login));
        EndOwnLogin(status);
    }
}

udw::DWStatus DeviceWrapperOvHdd::DoChangeMasterPassword(const platform::SecureBytes& oldPassword,
                                                         const platform::SecureBytes& newPassword,
                                                         bool reopenAsMaster)
{
    if (!HasSession()) return NoSession("ChangeMasterPassword");
    Status status;
    if (!MergeStep(status, CheckPasswordLength(newPassword))) return status;
    if (!MergeStep(status, NeedSettings("ChangeMasterPassword"))) return status;
    const platform::SecureBytes oldSent = WithSuffix(oldPassword);
    const platform::SecureBytes newSent = WithSuffix(newPassword);
    bool wasUnlocked = false;
    if (!ReadStartState(status, "ChangeMasterPassword", &wasUnlocked)) return status;
    if (!wasUnlocked && !MasterLoginHolds(status, oldPassword)) return status;
    const bool changed = m_sdk.Orv_changePasswordAdmin(m_handleSession, Bytes(oldSent), Length(oldSent),
                                                       Bytes(newSent), Length(newSent)) == 0;
    if (!changed) {
        FailedMaybeDone(status, udw::kChangeAdminPasswordFailed,
                        "DWOvHdd: ChangeMasterPassword: ChangePasswordAdmin failed",
                        "DWOvHdd: ChangeMasterPassword: the new password may be in force");
    }
    if (!wasUnlocked) {
        // A locked drive that this sequence opened is locked again, whatever the change did.
        EndOwnLogin(status);
    } else if (changed && !IsUnlocked()) {
        ReopenAfterChange(status, newPassword, reopenAsMaster);
    }
    return status;
}

udw::DWStatus DeviceWrapperOvHdd::DoMPChangeUP(const platform::SecureBytes& master, const platform::SecureBytes& user)
{
    if (!HasSession()) return NoSession("MPChangeUP");
    Status status;
    if (!MergeStep(status, CheckPasswordLength(user))) return status;
    if (!MergeStep(status, NeedSettings("MPChangeUP"))) return status;
    bool wasUnlocked = false;
    if (!ReadStartState(status, "MPChangeUP", &wasUnlocked)) return status;
    if (wasUnlocked && !LogoutHolds(status)) return status;
    // The master password is proven before the user password is touched.
    if (!MasterLoginHolds(status, master)) return status;
    if (m_sdk.Orv_removeUserPassword(m_handleSession) != 0) {
        FailedMaybeDone(status, udw::kMasterChangeUserPasswordFailed, "DWOvHdd: MPChangeUP: RemoveUserPassword failed",
                        "DWOvHdd: MPChangeUP: the user password may be removed");
        EndOwnLogin(status);
        return status;
    }
    const platform::SecureBytes masterSent = WithSuffix(master);
    if (m_sdk.Orv_addUserPassword(m_handleSession, Bytes(masterSent), Length(masterSent), Bytes(user), Length(user)) !=
        0) {
        FailedMaybeDone(status, udw::kMasterChangeUserPasswordFailed, "DWOvHdd: MPChangeUP: AddUserPassword failed",
                        "DWOvHdd: MPChangeUP: the new password may be in force");
        EndOwnLogin(status);
        return status;
    }
    LogInAgainWith(status, user, wasUnlocked);
    return status;
}

udw::DWStatus DeviceWrapperOvHdd::DoCleanAndSetMasterPassword(const platform::SecureBytes& password)
{
    if (!HasSession()) return NoSession("CleanAndSetMasterPassword");
    Status status;
    if (!MergeStep(status, CheckPasswordLength(password))) return status;
    if (!MergeStep(status, NeedSettings("CleanAndSetMasterPassword"))) return status;
    const platform::SecureBytes sent = WithSuffix(password);
    if (m_sdk.Orv_doAuthInit(m_handleSession, Bytes(sent), Length(sent)) != 0) {
        // The adapter may have taken it and be open as master: locked again all the same.
        FailedMaybeDone(status, udw::kOperationFailed, "DWOvHdd: CleanAndSetMasterPassword: DoAuthInit failed",
                        "DWOvHdd: CleanAndSetMasterPassword: the new password may be in force");
        EndOwnLogin(status);
        return status;
    }
    // The user-password steps are traced, not tested: the drive is locked all the same.
    const int removed = m_sdk.Orv_removeUserPassword(m_handleSession);
    udw::TraceRecord("CleanAndSetMasterPassword  RemoveUserPassword : ", removed)
        .Int("m_handleSession", m_handleSession)
        .Write();
    const platform::SecureBytes& user = *m_context->settings.defaultUserPassword;
    const int added = m_sdk.Orv_addUserPassword(m_handleSession, Bytes(sent), Length(sent), Bytes(user), Length(user));
    udw::TraceRecord("CleanAndSetMasterPassword  AddUserPassword : ", added).Int("m_handleSession", m_handleSession).Write();
    MergeStep(status, DoLogout());
    return status;
}

udw::DWStatus DeviceWrapperOvHdd::DoResetToFactoryDefault()
{
    if (!HasSession()) return NoSession("ResetToFactoryDefault");
    Status status;
    if (!MergeStep(status, NeedSettings("ResetToFactoryDefault"))) return status;
    MergeStep(status, DoCleanAndSetMasterPassword(*m_context->settings.defaultMasterPassword));
    return status;
}

// ---- slots ----

IDWStatusPtr DeviceWrapperOvHdd::SetPassword(const char* password, unsigned int length) noexcept
{
    return Run([&] { return DoSetPassword(SecureCopy(password, length)); });
}

IDWStatusPtr DeviceWrapperOvHdd::SetMasterPassword(const char* password, unsigned int length) noexcept
{
    return Run([&] { return DoSetMasterPassword(SecureCopy(password, length)); });
}

IDWStatusPtr DeviceWrapperOvHdd::ChangePassword(const char* oldPassword, unsigned int oldLength,
                                                const char* newPassword, unsigned int newLength) noexcept
{
    return Run(
        [&] { return DoChangePassword(SecureCopy(oldPassword, oldLength), SecureCopy(newPassword, newLength)); });
}

IDWStatusPtr DeviceWrapperOvHdd::ChangeMasterPassword(const char* oldPassword, unsigned int oldLength,
                                                      const char* newPassword, unsigned int newLength) noexcept
{
    return Run([&] {
        return DoChangeMasterPassword(SecureCopy(oldPassword, oldLength), SecureCopy(newPassword, newLength), false);
    });
}

IDWStatusPtr DeviceWrapperOvHdd::Login(const char* password, unsigned int length) noexcept
{
    return Run([&] { return DoLoginAlone(SecureCopy(password, length), false); });
}

IDWStatusPtr DeviceWrapperOvHdd::MPLogin(const char* masterPassword, unsigned int length) noexcept
{
    return Run([&] { return DoLoginAlone(SecureCopy(masterPassword, length), true); });
}

IDWStatusPtr DeviceWrapperOvHdd::MPChangeUP(const char* masterPassword, unsigned int masterLength,
                                            const char* userPassword, unsigned int userLength) noexcept
{
    return Run(
        [&] { return DoMPChangeUP(SecureCopy(masterPassword, masterLength), SecureCopy(userPassword, userLength)); });
}

IDWStatusPtr DeviceWrapperOvHdd::Logout(bool) noexcept
{
    return Run([&] { return DoLogout(); });
}

IDWStatusPtr DeviceWrapperOvHdd::ResetToFactoryDefault() noexcept
{
    return Run([&] { return DoResetToFactoryDefault(); });
}

IDWStatusPtr DeviceWrapperOvHdd::CleanAndSetMasterPassword(const char* password, unsigned int length) noexcept
{
    return Run([&] { return DoCleanAndSetMasterPassword(SecureCopy(password, length)); });
}

}  // namespace disk
