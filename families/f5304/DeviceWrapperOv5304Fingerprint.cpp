// The fingerprint slots: controller state, the drive password, the record list, enrolment
// and identification with their progress hooks, and cancelling them.
#include <cstring>
#include <string>

#include "families/f5304/DeviceWrapperOv5304.h"

namespace f5304 {
namespace {

// Sends the fingerprint and drive-password commands to the controller and turns their results into
// statuses. A request passes its argument checks, takes the lock through Run and usually goes out
// through FpCall, which repeats it; enrolment posts its calls singly instead. The FPD calls made
// here all pass the session bytes in m_fpdSession. Enrolment and identification store their
// callback, user data and continue flag in fields before posting, because the progress hook reads
// them on the marshaller's worker. The cancel methods change only that atomic flag and take no
// lock, so they can reach a command that still holds it.
constexpr const char* kOperationFailed = "RA5304: Operation failed.";
// Bits of FppStatus::command that the progress hook tests, to report only the events of its own
// kind of command.
constexpr BYTE kEnrolRunning = 0x80;
constexpr BYTE kIdentifyRunning = 0x40;
constexpr int kWrongFpPassword = 245;  // the controller's answer to a wrong password

}  // namespace

// Only the last try's result decides the error reported here; code and line are the caller's,
// whatever the SDK answered. The caller's argument words are reused on each try, so whatever they
// point to must live until this returns.
udw::DWStatus DeviceWrapperOv5304::FpCall(CallId id, Words args, int code, const char* line, int alsoFinal,
                                          int* last)
{
    // Run already holds this lock on the same thread, which works only because the mutex is
    // recursive. It stays held through the pauses too, up to 400 ms over three tries.
    Lock lock(m_lock);
    Status status;
    const int result = Repeat(
        [&] {
            Merge(status, SetContinuousAccess(false));
            return PostOnce(id, args);
        },
        3, kRetryPause, alsoFinal);
    if (result != 0) Fail(status, "DeviceSDK", result, code, line);
    // The status carries the step's own code, so a caller that must tell SDK results apart gets
    // the raw one here.
    if (last != nullptr) *last = result;
    return status;
}

IDWStatusPtr DeviceWrapperOv5304::FpCheck(CallId id, bool* answer, int code, const char* line) noexcept
{
    if (answer == nullptr) return Coded(2, kOperationFailed);
    return Run([&] {
        BYTE byte = 0;
        // The SDK's answer is one byte on this stack frame, valid because the post returns only
        // with the call's result.
        Status status = FpCall(id, {m_fpdSession.data(), &byte}, code, line);
        *answer = status.IsOk() && byte != 0;
        return status;
    });
}

IDWStatusPtr DeviceWrapperOv5304::CheckInitialState(bool* answer) noexcept
{
    return FpCheck(CallId::FPD_CheckInitialStateFromHandle, answer, 35,
                   "RA5304: Failed to get check initial state from handle.");
}

IDWStatusPtr DeviceWrapperOv5304::CheckFpAvailable(bool* answer) noexcept
{
    return FpCheck(CallId::FPD_CheckFpAvailableFromHandle, answer, 2, "RA5304: Failed to check fp available.");
}

IDWStatusPtr DeviceWrapperOv5304::CheckFpFull(bool* answer) noexcept
{
    return FpCheck(CallId::FPD_CheckFpFullFromHandle, answer, 3, "RA5304: Failed to check full fp available.");
}

IDWStatusPtr DeviceWrapperOv5304::CheckFpAdminAuth(bool* answer) noexcept
{
    return FpCheck(CallId::FPD_CheckFpAdminAuthFromHandle, answer, 2, "RA5304: Failed to check admin fp.");
}

IDWStatusPtr DeviceWrapperOv5304::ClearFpAuthentication() noexcept
{
    return Run([&] {
        return FpCall(CallId::FPD_ClearFpAuthentication, {m_activeLetter, m_fpdSession.data()}, 2,
                      "RA5304: Failed to clear fp auth.");
    });
}

// ---- the drive password: every password goes to the SDK as a zero-padded 16-byte field; a
// new one longer than that is refused, one to log in with (or the old one) is cut to it ----

bool DeviceWrapperOv5304::RefusedAsTooShort(Status& status, std::size_t length)
{
    // With a minimum of 1, only an empty password is refused here.
    if (length >= static_cast<std::size_t>(kMinPasswordLength)) return false;
    status.AddMessage(("Expected minimum password length = " + std::to_string(kMinPasswordLength)).c_str());
    status.SetError(21, "RA5304: Input password too short.");
    return true;
}

bool DeviceWrapperOv5304::RefusedAsTooLong(Status& status, std::size_t length)
{
    // The limit itself passes: 16 bytes are accepted, 17 give code 22.
    if (length <= static_cast<std::size_t>(kMaxPasswordLength)) return false;
    status.AddMessage(("Expected maximum password length = " + std::to_string(kMaxPasswordLength)).c_str());
    status.SetError(22, "RA5304: Input password too long.");
    return true;
}

const char* DeviceWrapperOv5304::FieldOrNull(const FpPasswordField& field, const char* password)
{
    return password != nullptr ? field.data() : nullptr;
}

IDWStatusPtr DeviceWrapperOv5304::SetFpPassword(const char* password, unsigned int length, unsigned char kind) noexcept
{
    return Run([&] { return DoSetFpPassword(password, length, kind); });
}

udw::DWStatus DeviceWrapperOv5304::DoSetFpPassword(const char* password, std::size_t length, unsigned char kind)
{
    Status status;
    // The checks look at the length alone. A null password with a length of 1 to 16 therefore
    // passes and reaches the SDK as null.
    if (RefusedAsTooShort(status, length) || RefusedAsTooLong(status, length)) return status;
    // Must outlive the FpCall below: the argument list holds only a pointer into this field, and a
    // repeated try reads it again.
    const FpPasswordField field(password, length);
    return FpCall(CallId::FPD_SetFpPassword, {m_activeLetter, m_fpdSession.data(), FieldOrNull(field, password), kind},
                  2, "RA5304: Failed to set fp password.");
}

IDWStatusPtr DeviceWrapperOv5304::GetStatus(bool* notOpen) noexcept
{
    if (notOpen == nullptr) return Coded(2, kOperationFailed);
    return Run([&] { return RunGetStatus(1, notOpen); });
}

std::size_t DeviceWrapperOv5304::TextLength(const char* password)
{
    // The bound keeps the scan within 16 bytes even without a terminator. A 20-character password
    // counts as 16, an empty one as 0 and is then refused with code 21.
    return password != nullptr ? strnlen(password, kFpPasswordSize) : kMinPasswordLength;
}

IDWStatusPtr DeviceWrapperOv5304::LoginFpPassword(const char* password) noexcept
{
    return Run([&] {
        Status status;
        if (RefusedAsTooShort(status, TextLength(password))) return status;
        const FpPasswordField field(password, TextLength(password));
        return FpCall(CallId::FPD_LoginFpPassword, {m_activeLetter, m_fpdSession.data(), FieldOrNull(field, password)},
                      11, "RA5304: Failed to login.");
    });
}

IDWStatusPtr DeviceWrapperOv5304::LoginFpPasswordOpenSecureDisk(const char* password, unsigned int) noexcept
{
    return Run([&] { return DoLoginOpen(password, TextLength(password)); });
}

udw::DWStatus DeviceWrapperOv5304::DoLoginOpen(const char* password, std::size_t length)
{
    Status status;
    if (RefusedAsTooShort(status, length)) return status;
    const FpPasswordField field(password, length);
    // A wrong password (the controller's 245) is final: trying again would only use up the
    // drive's attempts.
    int result = 0;
    // Every failed result becomes code 11 in the status, so the raw result is fetched as well to
    // decide on the logout below.
    status = FpCall(CallId::FPD_LoginFpPassword_OpenSecureDisk,
                    {m_activeLetter, m_fpdSession.data(), FieldOrNull(field, password), 0}, 11,
                    "RA5304: Failed to login and open secure disk.", kWrongFpPassword, &result);
    // A login whose answer was lost may have opened the secure LUN: it is logged out before
    // the failure is reported, so that a failed login leaves it no more open. The drive's
    // own refusals opened nothing.
    if (result != 0 && result != 20 && result != kWrongFpPassword && result != 56 && result != 57) {
        // Posted once and its result dropped, so the caller still sees the login's own failure.
        PostOnce(CallId::FPD_Logout, {m_activeLetter, m_fpdSession.data(), kLogoutKind});
    }
    return status;
}

IDWStatusPtr DeviceWrapperOv5304::ChangeFpPassword(const char* oldPassword, unsigned int oldLength,
                                                   const char* newPassword, unsigned int newLength) noexcept
{
    return Run([&] { return DoChangeFpPassword(oldPassword, oldLength, newPassword, newLength); });
}

udw::DWStatus DeviceWrapperOv5304::DoChangeFpPassword(const char* oldPassword, std::size_t oldLength,
                                                      const char* newPassword, std::size_t newLength)
{
    Status status;
    // Only the new password is checked; the old one may have any length, and 0 has a meaning of
    // its own below.
    if (RefusedAsTooShort(status, newLength) || RefusedAsTooLong(status, newLength)) return status;
    // No old password: the drive's factory one.
    const bool factory = oldLength == 0;
    // The length decides, not the pointer: with oldLength 0 the factory password is used even if
    // oldPassword is not null.
    const char* old = factory ? reinterpret_cast<const char*>(m_defaultDevicePassword.data()) : oldPassword;
    const FpPasswordField oldField(old, factory ? m_defaultDevicePassword.size() : oldLength);
    const FpPasswordField newField(newPassword, newLength);
    // The null test for the old field uses old, not oldPassword; otherwise a null oldPassword with
    // length 0 would send null in place of the factory password.
    return FpCall(CallId::FPD_ChangeFpPassword,
                  {m_activeLetter, m_fpdSession.data(), FieldOrNull(oldField, old), FieldOrNull(newField, newPassword)},
                  9, "RA5304: Failed to change fp password.");
}

// ---- records ----

IDWStatusPtr DeviceWrapperOv5304::GetFpNameList(FpNameList* list) noexcept
{
    if (list == nullptr) return Coded(2, kOperationFailed);
    return Run([&] {
        return FpCall(CallId::FPD_GetFpNameList, {m_activeLetter, m_fpdSession.data(), list}, 36,
                      "RA5304: Failed to get fpnamelist.");
    });
}

IDWStatusPtr DeviceWrapperOv5304::DeleteFpRecord(unsigned char index) noexcept
{
    return Run([&] {
        return FpCall(CallId::FPD_DeleteFpRecord, {m_activeLetter, m_fpdSession.data(), index}, 37,
                      "RA5304: Failed to delete fp record.");
    });
}

IDWStatusPtr DeviceWrapperOv5304::ChangeFpName(const char* name, unsigned char nameLength, unsigned char tag,
                                               unsigned char index) noexcept
{
    return Run([&] {
        return FpCall(CallId::FPD_ChangeFpName, {m_activeLetter, m_fpdSession.data(), name, nameLength, tag, index},
                      38, "RA5304: Failed to change fp record.");
    });
}

// ---- enrolment and identification ----

IDWStatusPtr DeviceWrapperOv5304::Enroll(const char* name, unsigned char nameLength, unsigned char tag,
                                         FpProgressCallback progress, void* userData) noexcept
{
    return Run([&] {
        Status status = SetContinuousAccess(false);
        m_enrollProgress = progress;
        m_enrollUserData = userData;
        // Clears a cancel left from an earlier run. A cancel that arrives before this line is
        // lost; a later one is seen by the hook.
        m_enrollContinue = true;
        BYTE full = 0;
        const int checked = PostOnce(CallId::FPD_CheckFpFullFromHandle, {m_fpdSession.data(), &full});
        // Only a successful check that says full stops here. If the check itself fails, enrolment
        // goes ahead and the SDK's own result decides.
        if (checked == 0 && full != 0) {
            Fail(status, "DeviceSDK", checked, 39, "RA5304: all fp records are full.");
            return status;
        }
        Merge(status, SetContinuousAccess(false));
        // Posted once, outside the repetition rule, so a failed or cancelled enrolment is not
        // started again. The last word, this, comes back to the static hook as self.
        const int result = PostOnce(CallId::FPD_Enroll, {m_activeLetter, m_fpdSession.data(), name, nameLength, tag,
                                                         &DeviceWrapperOv5304::EnrollProgressHook, this});
        if (result != 0) Fail(status, "DeviceSDK", result, 39, "RA5304: Failed to enroll fp.");
        return status;
    });
}

IDWStatusPtr DeviceWrapperOv5304::Identify(FpProgressCallback progress, void* userData) noexcept
{
    return Run([&] { return DoIdentify(progress, userData, nullptr); });
}

IDWStatusPtr DeviceWrapperOv5304::IdentifyOpenSecureDisk(FpProgressCallback progress, void* userData,
                                                         bool openMode) noexcept
{
    // The address of the parameter marks the opening variant, even when openMode is false;
    // Identify passes null for the plain one.
    return Run([&] { return DoIdentify(progress, userData, &openMode); });
}

udw::DWStatus DeviceWrapperOv5304::DoIdentify(FpProgressCallback progress, void* userData, const bool* openMode)
{
    m_identifyProgress = progress;
    m_identifyUserData = userData;
    // Set once for all of FpCall's tries, so after a cancel any further try is told to stop at its
    // first progress report.
    m_identifyContinue = true;
    const FpdProgressHook hook = &DeviceWrapperOv5304::IdentifyProgressHook;
    constexpr const char* kFailed = "RA5304: Failed to indentify fp.";
    if (openMode == nullptr) {
        return FpCall(CallId::FPD_Identify, {m_activeLetter, m_fpdSession.data(), hook, this}, 40, kFailed);
    }
    int result = 0;
    Status status = FpCall(CallId::FPD_Identify_OpenSecureDisk,
                           {m_activeLetter, m_fpdSession.data(), hook, this, *openMode ? 1 : 0}, 40, kFailed, 0,
                           &result);
    // An identification whose answer was lost may have opened the secure LUN: it is logged
    // out before the failure is reported. Arguments refused (20) sent nothing.
    if (result != 0 && result != 20) PostOnce(CallId::FPD_Logout, {m_activeLetter, m_fpdSession.data(), kLogoutKind});
    return status;
}

bool DeviceWrapperOv5304::CancelEnroll(bool cancel) noexcept
{
    // Takes no lock, since Enroll holds it for the whole command and a cancel would wait until the
    // end. The return value says whether enrolment may go on, not whether the call worked:
    // CancelEnroll(true) returns false.
    m_enrollContinue = !cancel;
    return !cancel;
}

bool DeviceWrapperOv5304::CancelIdentify(bool cancel) noexcept
{
    m_identifyContinue = !cancel;
    return !cancel;
}

int DeviceWrapperOv5304::EnrollProgressHook(const std::uint8_t* session, void* self)
{
    // The SDK takes a plain function pointer, so the object travels as self and must be the same
    // pointer that Enroll posted.
    return static_cast<DeviceWrapperOv5304*>(self)->ProgressHook(session, true);
}

int DeviceWrapperOv5304::IdentifyProgressHook(const std::uint8_t* session, void* self)
{
    return static_cast<DeviceWrapperOv5304*>(self)->ProgressHook(session, false);
}

// Runs on the marshaller's worker while the SDK polls the controller: reports the event of
// the running command and answers whether to go on.
int DeviceWrapperOv5304::ProgressHook(const std::uint8_t* session, bool enrol)
{
    const bool goOn = enrol ? m_enrollContinue.load() : m_identifyContinue.load();
    FppStatus s{};
    // Called directly because this is already the worker; posting from here would wait for itself.
    // A status that can't be read skips the report but does not end the command.
    if (m_api.FPD_GetFppStatusFromHandle(session, &s) != 0) return goOn ? 1 : 0;
    if ((s.command & (enrol ? kEnrolRunning : kIdentifyRunning)) == 0) return goOn ? 1 : 0;
    // Stays 0 for events without a value, such as event 1 during identification; they are still
    // reported.
    int value = 0;
    if (s.event == 16) {
        value = 16;
    } else if (s.event == 2) {
        // Identification always gives 17. Enrolment gives 17 once raw2 equals raw3, otherwise the
        // low four bits of raw3: raw2 3 and raw3 5 give 5. As those bits end at 15, 16 and 17 stay
        // distinct.
        value = !enrol || s.raw2 == s.raw3 ? 17 : s.raw3 & 15;
    } else if (s.event == 1 && enrol) {
        value = s.raw2 & 15;
    }
    const FpProgressCallback callback = enrol ? m_enrollProgress : m_identifyProgress;
    // The callback runs on the worker while the calling thread holds the lock, so it must not call
    // wrapper methods that go through Run. The cancel methods take no lock and can be used from
    // it.
    if (callback != nullptr) callback(s.event, value, enrol ? m_enrollUserData : m_identifyUserData);
    // Read again rather than reusing goOn, so that a cancel made inside the callback takes effect
    // at once.
    return (enrol ? m_enrollContinue.load() : m_identifyContinue.load()) ? 1 : 0;
}

}  // namespace f5304
