// The wrapper's slots on the secure partition (session slot 0): the master (user 0) and user
// (user 1) disk passwords, logins and logouts, the reset to factory state and the write
// protection.
#include <cstdint>
#include <limits>

#include "families/f3111/DeviceWrapperOv.h"
#include "families/f3111/DeviceWrapperOvCall.h"
#include "families/f3111/api/Dov32Api.h"
#include "families/f3111/api/Dov32Codes.h"
#include "frame/StatusCodes.h"

namespace f3111 {
namespace {

// Used as the session slot and as the index into the active record's domain table, so a change
// here moves both.
constexpr int kPartitionSlot = 0;
constexpr const char* kUdwFailed = "UDW: Operation failed.";
// User indexes given to BeginSession. UserLoggedIn compares kUser with the handle's byUserIndex to
// tell whose session the slot holds.
constexpr std::uint8_t kMasterUser = 0;
constexpr std::uint8_t kUser = 1;
// An array rather than a pointer, so that sizeof gives its length: 10 with the terminating NUL,
// and ResetPartition passes sizeof - 1 = 9 to leave the NUL out.
constexpr char kResetLabel[] = "RozazuRAZ";
constexpr std::chrono::milliseconds kAfterReset{600};

// The caller's bytes, wiped when the slot returns; a null pointer gives no bytes.
platform::SecureBytes Copy(const char* password, unsigned int length)
{
    // Checked before the pointer arithmetic below. The slots have already turned away a null
    // pointer with a non-zero length through MissingBytes, so from them only null with length 0
    // arrives here.
    if (password == nullptr) return {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(password);
    // Takes exactly length bytes. No terminator is looked for, so a NUL inside the password is
    // kept as part of it.
    return platform::SecureBytes(bytes, bytes + length);
}

// The executor takes lengths as unsigned int. The caller's passwords came in with such a length
// and the built-in ones are a few bytes long, so the narrowing loses nothing.
unsigned int Length(const platform::SecureBytes& bytes)
{
    return static_cast<unsigned int>(bytes.size());
}

}  // namespace

// Checks the caller's pointer and length pairs before anything is copied. On true the failure is
// already in the status and the slot only has to return. The check stops at the first bad pair, so
// one message is given even if both pointers are bad.
template <class I>
bool DeviceWrapperOv<I>::MissingBytes(udw::DWStatus& status,
                                      std::initializer_list<std::pair<const char*, unsigned int>> passwords) const
{
    for (const auto& [bytes, length] : passwords) {
        // Null with length 0 passes as an empty password. ChangePassword(nullptr, 0, p, 8)
        // therefore goes on with an empty old password, while (nullptr, 4, p, 8) fails here.
        if (bytes == nullptr && length != 0) {
            Fail(status, udw::kOperationFailed, "Operation failed.");
            return true;
        }
    }
    return false;
}

// Makes one executor call on the partition as the given user. It begins that user's session, runs
// the call through Repeat and turns a non-zero result into the step's own code and text. If the
// session cannot be begun the call is not made, and the status keeps the session's error.
template <class I>
template <class Call>
void DeviceWrapperOv<I>::PartitionStep(udw::DWStatus& status, std::uint8_t user, const Step& step, Call call)
{
    BeginSession(status, user, kPartitionSlot, nullptr);
    if (!status.IsOk()) return;
    // Points at the handle inside the slot, not at a copy, so the call uses the session that
    // BeginSession has just prepared.
    Handle* handle = &Slot(kPartitionSlot).handle;
    const int result = Repeat([&] { return call(handle); });
    if (result != 0) StepFailed(status, step.tag, result, step.code, step.text);
}

// Answers from the slot and the cached domain record, without asking the drive. An open master
// session gives false even if the domain is marked as logged in, because the handle's user must be
// 1. An active entry must exist, as its record is read without a check.
template <class I>
bool DeviceWrapperOv<I>::UserLoggedIn()
{
    const SessionSlot& session = Slot(kPartitionSlot);
    const DomainSlot& domain = m_activeEntry->record->domains[kPartitionSlot];
    return session.open && session.handle.byUserIndex == kUser && domain.valid && domain.info.iIsLogin != 0;
}

// Gives the user the login back after a step made as master, which took over the same slot. It
// acts after a success or a wrong password. After another error it does nothing and leaves that
// error as it is.
template <class I>
void DeviceWrapperOv<I>::RestoreUserLogin(udw::DWStatus& status, bool userWasLoggedIn)
{
    if (!userWasLoggedIn) return;
    const bool wrongPassword = status.GetCode() == udw::kWrongPassword;
    if (!status.IsOk() && !wrongPassword) return;
    // The session and the login below go on only with a good status, so the wrong password is set
    // aside here and put back at the end.
    if (wrongPassword) status.SetError(udw::kOk, nullptr);
    BeginSession(status, kUser, kPartitionSlot, nullptr);
    if (status.IsOk()) SS_Login(status, kPartitionSlot, m_lastUserPassword);
    // Reported again whatever the new login gave: the caller must learn that its password was
    // refused, even though the user is logged in once more.
    if (wrongPassword) Fail(status, udw::kWrongPassword, "Wrong Password");
}

// Creates user 1 from a master session, with the default personal password from the settings. The
// master password given must be the one in force, which is why the callers go through ChangeMaster
// first.
template <class I>
void DeviceWrapperOv<I>::CreateUser(udw::DWStatus& status, const platform::SecureBytes& master,
                                    const platform::SecureBytes& user)
{
    const platform::SecureBytes& personal = settings_->defaultUserPersonalPassword;
    PartitionStep(status, kMasterUser, {"DeviceSDK:CreateUser", udw::kDeviceError, "Device reported an error."},
                  [&](Handle* handle) {
                      return m_executor.CreateUser(m_activeLetter, handle, master.data(), Length(master), user.data(),
                                                   Length(user), personal.data(), Length(personal));
                  });
}

// Changes the master password from old to fresh. Only the new password's length is checked here;
// the old one goes to the drive as given. A user who was logged in before the change is logged in
// again after it.
template <class I>
void DeviceWrapperOv<I>::ChangeMaster(udw::DWStatus& status, const platform::SecureBytes& old,
                                      const platform::SecureBytes& fresh)
{
    CheckPasswordLength(status, fresh);
    if (!status.IsOk()) return;
    // Must be read before PartitionStep, which begins a master session on the same slot.
    // Afterwards the slot would no longer show the user's session and the login would not be
    // restored.
    const bool userWasLoggedIn = UserLoggedIn();
    PartitionStep(status, kMasterUser,
                  {"DeviceSDK::ChangePass", udw::kChangeAdminPasswordFailed,
                   "Failed to change administrative password."},
                  [&](Handle* handle) {
                      return m_executor.ChangeDiskPassword(m_activeLetter, handle, old.data(), Length(old),
                                                           fresh.data(), Length(fresh));
                  });
    // Called after a failure too, since RestoreUserLogin itself sorts out the errors. A mistyped
    // old master password thus does not cost the user the login.
    RestoreUserLogin(status, userWasLoggedIn);
}

// Changes the user's password, where an empty old password stands for "none given". If the drive
// reports no user (iIsCreateUser 0), the first passwords are set for master and user together. If
// it reports one, the change is tried from the factory disk password instead.
template <class I>
void DeviceWrapperOv<I>::ChangeUser(udw::DWStatus& status, const platform::SecureBytes& old,
                                    const platform::SecureBytes& fresh)
{
    CheckPasswordLength(status, fresh);
    if (!status.IsOk()) return;
    const platform::SecureBytes& factory = settings_->factoryDiskPassword;
    if (old.empty()) {
        BeginSession(status, kMasterUser, kPartitionSlot, nullptr);
        // Read only behind the status check below, once DomainStatus has succeeded.
        _TUDV32DomainInfo* info = nullptr;
        if (status.IsOk()) DomainStatus(status, kPartitionSlot, false, &info);
        if (status.IsOk() && info->iIsCreateUser == 0) {
            // No user yet: the master and the new user both get the new password.
            SetFirstPasswords(status, fresh);
            // The passwords were set up as master, so the slot is handed over to the user. This
            // begins the session only; it does not log in.
            if (status.IsOk()) BeginSession(status, kUser, kPartitionSlot, nullptr);
            return;
        }
    }
    // Both choices are existing objects of one type, so the reference binds to one of them and no
    // further copy of the secret is made.
    const platform::SecureBytes& from = old.empty() ? factory : old;
    // A failed master session or domain query above does not return by itself; it falls through to
    // here and must not lead to a password change.
    if (status.IsOk()) {
        PartitionStep(status, kUser,
                      {"DeviceSDK:ChangePass", udw::kChangeUserPasswordFailed, "Failed to change user password."},
                      [&](Handle* handle) {
                          return m_executor.ChangeDiskPassword(m_activeLetter, handle, from.data(), Length(from),
                                                               fresh.data(), Length(fresh));
                      });
    }
    // Remembered for RestoreUserLogin, and only once the drive has taken the change. After a
    // failure the earlier password stays, as it is still the one to log in with.
    if (status.IsOk()) m_lastUserPassword = fresh;
}

// Gives the master and a new user the same password on a drive that has no user yet. The master is
// changed from the factory password first, then the user is created with the new master password.
template <class I>
void DeviceWrapperOv<I>::SetFirstPasswords(udw::DWStatus& status, const platform::SecureBytes& password)
{
    ChangeMaster(status, settings_->factoryDiskPassword, password);
    // The factory digits no longer open the master: a run cut short after the master's change
    // may have left it P, which creating the user proves. Should the creation fail too, the
    // change's own answer comes first, the creation's below it.
    udw::DWStatus refusedChange;
    // Example: a first run set the master to P and stopped. The second run's change from the
    // factory password is refused, retry becomes true, and CreateUser with P succeeds, so the slot
    // ends with success.
    const bool retry = status.GetCode() == udw::kWrongPassword;
    if (retry) {
        // Kept apart because the status must be clear for the creation: PartitionStep makes no
        // call while it holds an error.
        refusedChange.Merge(&status);
        status.Clear();
    }
    if (!status.IsOk()) return;
    CreateUser(status, password, password);
    // A wrong password means that the master password is not the one given, so there is nothing to
    // settle. Other errors leave open what the drive did. After a retry this run has not changed
    // the master, hence !retry.
    if (!status.IsOk() && status.GetCode() != udw::kWrongPassword) SettleFailedCreation(status, password, !retry);
    // Only a failed creation brings the refused change back. If the creation succeeds, the refusal
    // is dropped.
    if (retry && !status.IsOk()) status.Merge(&refusedChange);
}

// Finds out where a failed creation left the drive. If the user exists after all, the error is
// cleared and the slot succeeds. If the drive reports no user, the master password is set back to
// the factory one. Otherwise the creation's error stays, with a message on the state of the master
// password.
template <class I>
void DeviceWrapperOv<I>::SettleFailedCreation(udw::DWStatus& status, const platform::SecureBytes& password,
                                              bool masterChanged)
{
    // What was lost may be the drive's answer: its own word on the user decides.
    udw::DWStatus check;
    // The query reports into its own status, so that its failure does not mix with the creation's
    // error.
    _TUDV32DomainInfo* info = nullptr;
    DomainStatus(check, kPartitionSlot, false, &info);
    if (check.IsOk() && info->iIsCreateUser != 0) {
        status.Clear();
        return;
    }
    udw::DWStatus undone;
    // Undone only on the drive's clear word that there is no user. If the query failed, a user may
    // exist, and the master password is left alone.
    if (check.IsOk()) ChangeMaster(undone, password, settings_->factoryDiskPassword);
    if (check.IsOk() && undone.IsOk()) {
        status.AddMessage(Text("Master password set back to the factory default.").c_str());
    } else if (masterChanged) {
        // Reached when the query or the undoing failed. It is said only if this run made the
        // change; after a retry the password was already in place.
        status.AddMessage(Text("Master password changed.").c_str());
    }
}

// Sets up the master and the user with different passwords: the master goes from the factory
// password to the given one, the user gets the factory one. The order matters, as the creation
// presents the new master password. SetPassword, by contrast, gives both the same one.
template <class I>
void DeviceWrapperOv<I>::SetMaster(udw::DWStatus& status, const platform::SecureBytes& password)
{
    CheckPasswordLength(status, password);
    if (!status.IsOk()) return;
    ChangeMaster(status, settings_->factoryDiskPassword, password);
    // The user starts with the factory disk password.
    if (status.IsOk()) CreateUser(status, password, settings_->factoryDiskPassword);
}

// Resets the partition, handing over the factory disk password and the default master personal
// password. The session is ended first, and a failure there stops the reset. PartitionStep does
// not fit here because it would begin a session again.
template <class I>
void DeviceWrapperOv<I>::ResetPartition(udw::DWStatus& status)
{
    EndSession(status, kPartitionSlot);
    if (!status.IsOk()) return;
    const platform::SecureBytes& disk = settings_->factoryDiskPassword;
    const platform::SecureBytes& personal = settings_->defaultMasterPersonalPassword;
    // The executor's reset takes no session handle, so the domain is named by the index that the
    // record gives for this slot.
    const std::uint8_t domain = m_activeEntry->record->SessionDomainIndex(kPartitionSlot);
    const int result = Repeat([&] {
        return m_executor.ResetPassword(m_activeLetter, domain, disk.data(), Length(disk), personal.data(),
                                        Length(personal), reinterpret_cast<const unsigned char*>(kResetLabel),
                                        sizeof kResetLabel - 1);
    });
    if (result != 0) {
        StepFailed(status, "DeviceSDK::Reset", result, udw::kResetFailed, "Failed to reset device.");
    }
}

// Sets the user's password without being told an old one. With a user on the drive the change is
// made from the factory disk password, so the drive must still accept that one. Without a user
// both first passwords are set.
template <class I>
IDWStatusPtr DeviceWrapperOv<I>::SetPassword(const char* password, unsigned int length) noexcept
{
    return Run([&](udw::DWStatus& status) {
        if (MissingBytes(status, {{password, length}})) return;
        const platform::SecureBytes fresh = Copy(password, length);
        // Checked before the session begins, so a password of the wrong length is refused without
        // going to the drive.
        CheckPasswordLength(status, fresh);
        if (!status.IsOk()) return;
        BeginSession(status, kMasterUser, kPartitionSlot, nullptr);
        _TUDV32DomainInfo* info = nullptr;
        if (status.IsOk()) DomainStatus(status, kPartitionSlot, false, &info);
        if (!status.IsOk()) return;
        if (info->iIsCreateUser != 0) {
            ChangeUser(status, settings_->factoryDiskPassword, fresh);
            return;
        }
        SetFirstPasswords(status, fresh);
    });
}

// Has no argument for the old password: SetMaster starts from the factory one.
template <class I>
IDWStatusPtr DeviceWrapperOv<I>::SetMasterPassword(const char* password, unsigned int length) noexcept
{
    return Run([&](udw::DWStatus& status) {
        if (!MissingBytes(status, {{password, length}})) SetMaster(status, Copy(password, length));
    });
}

// An empty old password is allowed and makes ChangeUser look at the drive to choose between
// creating the user and changing from the factory password.
template <class I>
IDWStatusPtr DeviceWrapperOv<I>::ChangePassword(const char* oldPassword, unsigned int oldLength,
                                                const char* newPassword, unsigned int newLength) noexcept
{
    return Run([&](udw::DWStatus& status) {
        if (MissingBytes(status, {{oldPassword, oldLength}, {newPassword, newLength}})) return;
        ChangeUser(status, Copy(oldPassword, oldLength), Copy(newPassword, newLength));
    });
}

// Unlike in ChangePassword, an empty old password has no special meaning here; it goes to the
// drive as it is.
template <class I>
IDWStatusPtr DeviceWrapperOv<I>::ChangeMasterPassword(const char* oldPassword, unsigned int oldLength,
                                                      const char* newPassword, unsigned int newLength) noexcept
{
    return Run([&](udw::DWStatus& status) {
        if (MissingBytes(status, {{oldPassword, oldLength}, {newPassword, newLength}})) return;
        ChangeMaster(status, Copy(oldPassword, oldLength), Copy(newPassword, newLength));
    });
}

// Logs in as user 1. The session must come first, since SS_Login is told only the slot and not the
// user.
template <class I>
IDWStatusPtr DeviceWrapperOv<I>::Login(const char* password, unsigned int length) noexcept
{
    return Run([&](udw::DWStatus& status) {
        if (MissingBytes(status, {{password, length}})) return;
        BeginSession(status, kUser, kPartitionSlot, nullptr);
        if (status.IsOk()) SS_Login(status, kPartitionSlot, Copy(password, length));
    });
}

// Differs from Login only in the user whose session is begun, here the master.
template <class I>
IDWStatusPtr DeviceWrapperOv<I>::MPLogin(const char* password, unsigned int length) noexcept
{
    return Run([&](udw::DWStatus& status) {
        if (MissingBytes(status, {{password, length}})) return;
        BeginSession(status, kMasterUser, kPartitionSlot, nullptr);
        if (status.IsOk()) SS_Login(status, kPartitionSlot, Copy(password, length));
    });
}

// Lets the master set the user's password without knowing the user's old one. Only the new user
// password has its length checked. The login state is read before the master's step and restored
// after it, as in ChangeMaster.
template <class I>
IDWStatusPtr DeviceWrapperOv<I>::MPChangeUP(const char* masterPassword, unsigned int masterLength,
                                            const char* userPassword, unsigned int userLength) noexcept
{
    return Run([&](udw::DWStatus& status) {
        if (MissingBytes(status, {{masterPassword, masterLength}, {userPassword, userLength}})) return;
        const platform::SecureBytes master = Copy(masterPassword, masterLength);
        const platform::SecureBytes user = Copy(userPassword, userLength);
        CheckPasswordLength(status, user);
        if (!status.IsOk()) return;
        const bool userWasLoggedIn = UserLoggedIn();
        PartitionStep(status, kMasterUser,
                      {"DeviceSDK::SetPass", udw::kMasterChangeUserPasswordFailed, "Failed to change user password"},
                      [&](Handle* handle) {
                          return m_executor.SetUserDiskPassword(m_activeLetter, handle, master.data(),
                                                                Length(master), user.data(), Length(user));
                      });
        // Must come before RestoreUserLogin, which logs in with this member: after a successful
        // change the previous password would no longer fit. If the master password was wrong the
        // member stays, and the login is restored with the old one.
        if (status.IsOk()) m_lastUserPassword = user;
        RestoreUserLogin(status, userWasLoggedIn);
    });
}

// Restores the shared session first and logs out only if that worked; force is handed on to
// SS_Logout unchanged.
template <class I>
IDWStatusPtr DeviceWrapperOv<I>::Logout(bool force) noexcept
{
    return Run([&](udw::DWStatus& status) {
        RestoreSharedSession(status);
        if (status.IsOk()) SS_Logout(status, kPartitionSlot, force);
    });
}

template <class I>
IDWStatusPtr DeviceWrapperOv<I>::ResetToFactoryDefault() noexcept
{
    return Run([&](udw::DWStatus& status) { ResetPartition(status); });
}

// Resets the partition and then sets it up as SetMasterPassword does. This works without an old
// password because the reset hands the drive the same factory password from which SetMaster
// starts.
template <class I>
IDWStatusPtr DeviceWrapperOv<I>::CleanAndSetMasterPassword(const char* password, unsigned int length) noexcept
{
    return Run([&](udw::DWStatus& status) {
        if (MissingBytes(status, {{password, length}})) return;
        ResetPartition(status);
        // The pause lies between the reset and the first session of the new setup.
        clock_.SleepFor(kAfterReset);
        if (status.IsOk()) SetMaster(status, Copy(password, length));
    });
}

// Prepares the slot for the write protection calls. A session on the partition is kept, whichever
// user it belongs to, if it is not waiting for release and slot 1 is open too. With the partition
// open but slot 1 closed, for example, a user session is begun.
template <class I>
void DeviceWrapperOv<I>::ProtectionSession(udw::DWStatus& status)
{
    // A failed session stays in the status; the SDK call is made all the same.
    const SessionSlot& partition = Slot(kPartitionSlot);
    if (!(partition.open && !partition.releasePending && Slot(1).open)) {
        BeginSession(status, kUser, kPartitionSlot, nullptr);
    }
}

template <class I>
IDWStatusPtr DeviceWrapperOv<I>::SetWriteProtect(unsigned int value) noexcept
{
    return Run([&](udw::DWStatus& status) {
        ProtectionSession(status);
        SessionSlot& session = Slot(kPartitionSlot);
        // The SDK takes the value as one byte: a value the byte cannot carry is answered as
        // the SDK answers any other but 0 and 1, not cut down to one of them.
        const bool fits = value <= std::numeric_limits<unsigned char>::max();
        // Called on the caller's thread, untraced, like the reading below.
        const int result = !fits ? static_cast<int>(kDovBadArgument) : Repeat([&] {
            // Reached only with values up to 255, so the cast keeps them. Without the check above,
            // 256 would arrive as 0 and 257 as 1.
            return static_cast<int>(
                DOV_SS_SetWriteProtect(m_activeLetter, &session.handle, static_cast<unsigned char>(value), 0));
        });
        if (result == 0) return;
        // A change the drive may have taken unanswered. Only a protection set and in force can
        // be read back: the read cannot tell a lifted one whose setting is still stored (it
        // comes back at power-on) from one that is off, so a lift is never taken as done. Sending
        // the change again would be a second attempt, not a read.
        const bool unknown = fits && (result == static_cast<int>(kDovWriteProtectFailed) ||
                                      result == static_cast<int>(kDovPageUnreadable));
        // A doubtful result counts as success only if 1 was asked for and the drive reads back as
        // protected. With 0 the error is reported below.
        if (unknown && value == 1 && ProtectionSetAndInForce()) return;
        StepFailed(status, "DeviceSDK::SS_SetWriteProtect", result, udw::kOperationFailed, kUdwFailed);
        // Added only where the drive may have acted. A refused argument gets the plain error,
        // since nothing was changed.
        if (unknown) status.AddMessage(Text("SetWriteProtect: the write protection may have changed").c_str());
    });
}

// A failed read counts as no, so SetWriteProtect then reports the error of the change itself and
// not that of the read.
template <class I>
bool DeviceWrapperOv<I>::ProtectionSetAndInForce()
{
    SessionSlot& session = Slot(kPartitionSlot);
    unsigned char stored = 0;
    int writable = 0;
    const int result = Repeat([&] {
        return static_cast<int>(DOV_SS_GetWriteProtect(m_activeLetter, &session.handle, &stored, &writable));
    });
    return result == 0 && stored == 1;
}

// Answers whether the partition can be written now, not how the protection is set: with stored 1
// and writable 0 the caller gets 0. The value is also 0 when the reading fails, so the status must
// be looked at first.
template <class I>
IDWStatusPtr DeviceWrapperOv<I>::GetWriteProtect(unsigned int* value) noexcept
{
    return Run([&](udw::DWStatus& status) {
        // Tested before the value is cleared, as clearing it writes through the pointer.
        if (value == nullptr) {
            Fail(status, udw::kOperationFailed, kUdwFailed);
            return;
        }
        *value = 0;
        ProtectionSession(status);
        SessionSlot& session = Slot(kPartitionSlot);
        unsigned char stored = 0;
        int writable = 0;
        const int result = Repeat([&] {
            return static_cast<int>(DOV_SS_GetWriteProtect(m_activeLetter, &session.handle, &stored, &writable));
        });
        if (result == 0) {
            // 1 when the partition can be written now (the stored setting is not returned).
            *value = static_cast<unsigned int>(writable);
            return;
        }
        StepFailed(status, "DeviceSDK::SS_GetWriteProtect", result, udw::kOperationFailed, kUdwFailed);
    });
}

// This file's members for both builds (the class itself is instantiated with the others).
#define F3111_PARTITION_MEMBERS(W)                                                                               \
    template IDWStatusPtr W::SetPassword(const char*, unsigned int) noexcept;                                   \
    template IDWStatusPtr W::SetMasterPassword(const char*, unsigned int) noexcept;                             \
    template IDWStatusPtr W::ChangePassword(const char*, unsigned int, const char*, unsigned int) noexcept;     \
    template IDWStatusPtr W::ChangeMasterPassword(const char*, unsigned int, const char*, unsigned int) noexcept; \
    template IDWStatusPtr W::Login(const char*, unsigned int) noexcept;                                         \
    template IDWStatusPtr W::MPLogin(const char*, unsigned int) noexcept;                                       \
    template IDWStatusPtr W::MPChangeUP(const char*, unsigned int, const char*, unsigned int) noexcept;         \
    template IDWStatusPtr W::Logout(bool) noexcept;                                                             \
    template IDWStatusPtr W::ResetToFactoryDefault() noexcept;                                                  \
    template IDWStatusPtr W::CleanAndSetMasterPassword(const char*, unsigned int) noexcept;                     \
    template bool W::MissingBytes(udw::DWStatus&, std::initializer_list<std::pair<const char*, unsigned int>>) \
        const;                                                                                                   \
    template bool W::UserLoggedIn();                                                                            \
    template void W::RestoreUserLogin(udw::DWStatus&, bool);                                                    \
    template void W::CreateUser(udw::DWStatus&, const platform::SecureBytes&, const platform::SecureBytes&);    \
    template void W::ChangeMaster(udw::DWStatus&, const platform::SecureBytes&, const platform::SecureBytes&);  \
    template void W::ChangeUser(udw::DWStatus&, const platform::SecureBytes&, const platform::SecureBytes&);    \
    template void W::SetFirstPasswords(udw::DWStatus&, const platform::SecureBytes&);                           \
    template void W::SettleFailedCreation(udw::DWStatus&, const platform::SecureBytes&, bool);                  \
    template void W::SetMaster(udw::DWStatus&, const platform::SecureBytes&);                                   \
    template void W::ResetPartition(udw::DWStatus&);                                                            \
    template void W::ProtectionSession(udw::DWStatus&);                                                         \
    template IDWStatusPtr W::SetWriteProtect(unsigned int) noexcept;                                            \
    template bool W::ProtectionSetAndInForce();                                                                 \
    template IDWStatusPtr W::GetWriteProtect(unsigned int*) noexcept;
// The member templates are defined in this source file, so other files can link to them only
// through these explicit instances. A new member used elsewhere needs its line in the macro.
// PartitionStep has none because its Call type is a lambda, and its uses in this file instantiate
// it.
F3111_PARTITION_MEMBERS(DeviceWrapperOv<IDeviceWrapperOv3111>)
F3111_PARTITION_MEMBERS(DeviceWrapperOv<IDeviceWrapperOv3100>)
#undef F3111_PARTITION_MEMBERS

}  // namespace f3111
