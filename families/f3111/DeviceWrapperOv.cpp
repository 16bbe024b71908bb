/*
 * Drives one device at a time through the SDK: a listing fills the entries, a selection picks one
 * by drive letter, and sessions are then opened, logged in, logged out and released on that
 * entry's slots. SDK calls mostly go through the executor, often inside Repeat, and their results
 * become a raw error line plus a wrapper code in the status. The active letter and active entry
 * are shared by nearly all steps and must change together, after the sessions of the old device
 * have been ended. A recursive mutex lets the session methods call one another while holding it.
 */
#include "families/f3111/DeviceWrapperOv.h"
#include "families/f3111/DeviceWrapperOvCall.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "families/f3111/api/Dov32Api.h"
#include "families/f3111/api/Dov32Codes.h"
#include "families/f3111/api/DropSession.h"
#include "frame/DWLogger.h"
#include "frame/StatusCodes.h"
#include "platform/ListingScope.h"

namespace f3111 {
namespace {

constexpr int kSdkNotStarted = 14;  // DOV_CloseAPI on a stopped SDK: nothing left to do
constexpr std::uint8_t kMasterUser = 0;
constexpr std::uint8_t kUser = 1;
constexpr std::uint8_t kBuiltinUser = 255;

// A failed login whose command may have reached the drive: the drive refused nothing that
// the host heard (54), a read after it went unanswered or the handle was not written back
// (20), or the executor lost the call (-1).
bool LoginMayHaveRun(int result)
{
    return result == static_cast<int>(kDovLoginFailed) || result == static_cast<int>(kDovPageUnreadable) ||
           result == Ov3111Multithread::kCallFailed;
}

// The shared session's record: slot 0's handle, a zero byte, the reference count.
struct SharedRecord {
    unsigned char bytes[kSharedSessionRecordSize] = {};
    // The record carries a copy of a session handle, so it is wiped on every way out of the
    // methods that use it.
    ~SharedRecord() { platform::SecureWipe(bytes, sizeof bytes); }
    std::uint32_t Count() const
    {
        // The count is stored lowest byte first whatever the host's byte order: 258 is kept as 2,
        // 1, 0, 0 and read back as 2 + (1 << 8).
        return static_cast<std::uint32_t>(bytes[136]) | static_cast<std::uint32_t>(bytes[137]) << 8 |
               static_cast<std::uint32_t>(bytes[138]) << 16 | static_cast<std::uint32_t>(bytes[139]) << 24;
    }
    void SetCount(std::uint32_t count)
    {
        for (int i = 0; i < 4; ++i) bytes[136 + i] = static_cast<unsigned char>(count >> (8 * i));
    }
};
constexpr int kListingTries = 10;
constexpr std::chrono::milliseconds kListingPause{3000};

unsigned short HexValue(const char* text, std::size_t size)
{
    // The field may fill its array without a terminator, so the scan runs on a bounded copy. Text
    // that is not hexadecimal leaves the value at 0, and the cast below keeps only the low 16
    // bits: "1A2B" gives 0x1A2B.
    const std::string digits(text, strnlen(text, size));
    unsigned int value = 0;
    std::sscanf(digits.c_str(), "%x", &value);
    return static_cast<unsigned short>(value);
}

}  // namespace

bool IsRetryableSdkResult(int result)
{
    // Success (0) and a call lost by the executor (-1) fall to the default, so neither counts as a
    // reason to repeat.
    switch (result) {
    case 11: case 19: case 20: case 25: case 45: case 103: return true;
    default: return false;
    }
}

// The active entry starts at the built-in default entry, so code that dereferences its record has
// one even before a device is selected. That pointer refers to a member of this same object.
template <class I>
DeviceWrapperOv<I>::DeviceWrapperOv(const FamilyTraits& traits, std::optional<FamilySettings> settings,
                                    std::string settingsError, platform::Clock& clock)
    : traits_(traits),
      clock_(clock),
      settings_(std::move(settings)),
      settingsError_(std::move(settingsError)),
      m_defaultEntry{std::make_unique<DeviceRecord>(DeviceRecord::kLayoutCdRom), "", 0},
      m_activeEntry(&m_defaultEntry)
{
}

template <class I>
DeviceWrapperOv<I>::~DeviceWrapperOv()
{
    try {
        // The lock ends with the try block, before the executor is stopped. The executor has to be
        // running until then, because CloseAPI sends its releases and the SDK shutdown through it.
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        udw::DWStatus status;
        CloseAPI(status);
    } catch (...) {
        // nothing is reported from the destructor
    }
    m_executor.Stop();
}

template <class I>
std::string DeviceWrapperOv<I>::Text(const char* text) const
{
    return std::string(traits_.prefix) + " " + text;
}

template <class I>
void DeviceWrapperOv<I>::Fail(udw::DWStatus& status, int code, const char* text) const
{
    status.SetError(code, Text(text).c_str());
}

template <class I>
void DeviceWrapperOv<I>::ErrorLine(udw::DWStatus& status, const char* tag, int result) const
{
    // Adds the raw SDK result as a detail line only; the code the caller sees is set separately,
    // by Fail.
    status.AddError(tag, result);
}

template <class I>
IDWStatusPtr DeviceWrapperOv<I>::Initialize(const char*) noexcept
{
    const platform::ListingScope listing;  // its left-out lines are printed once, at its end
    return Run([&](udw::DWStatus& status) {
        // A repeated call succeeds at once and leaves the selected device and its sessions alone.
        if (m_initialised) return;
        if (!settings_) {
            status.AddMessage(settingsError_.c_str());
            Fail(status, udw::kInitFailed, "Failed to initialize DeviceSDK.");
            return;
        }
        unsigned int version = 0;
        const int result = Repeat([&] {
            const int r = m_executor.InitAPI(&version);
            // Noted inside the repeated step, so the flag reflects the last attempt; CloseAPI
            // shuts the SDK down only when it is set.
            m_sdkStarted = r == 0;
            return r;
        });
        if (result != 0) {
            ErrorLine(status, "DeviceSDK", result);
            Fail(status, udw::kInitFailed, "Failed to initialize DeviceSDK.");
            return;
        }
        // This first listing fills the entries, so a device can be selected without calling
        // GetDeviceList first. Its failure is dropped on purpose of the throwaway status:
        // initialisation still succeeds, with no entries.
        udw::DWStatus ignored;
        DeviceList discarded;
        Enumeration(ignored, discarded);
        m_initialised = true;
    });
}

template <class I>
void DeviceWrapperOv<I>::Enumeration(udw::DWStatus& status, DeviceList& list)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    list.Clear();
    // The order matters: ending sessions needs the active letter and entry, and the active pointer
    // must leave the entries before they are cleared, or it would dangle.
    CloseAllSessions(status);
    m_activeEntry = &m_defaultEntry;
    // An enumeration forgets the selected device, so that a later SetActiveDevice of the
    // same letter selects it again instead of refreshing the default entry.
    m_activeLetter = '_';
    m_entries.clear();

    auto infos = std::make_unique<_TUDV32TokenListInfos>();
    std::memset(infos.get(), 0, sizeof *infos);
    // The product count in the traits must not exceed 8, the size of these two arrays. The filter
    // only points at them, so they have to stay in scope for both rounds of listing.
    std::uint32_t vendors[8];
    std::uint32_t products[8];
    for (std::uint32_t i = 0; i < traits_.productIdCount; ++i) {
        vendors[i] = kVendorId;
        products[i] = traits_.productIds[i];
    }
    const _TUDV32TokenList_Filter filter{traits_.productIdCount, vendors, products};
    const auto list_tokens = [&] {
        // Set again before every attempt, since all attempts share one structure that the SDK
        // writes to.
        infos->dwTokenListInfosStructSize = _TUDV32TokenListInfos::kSize;
        return m_executor.ListTokens(infos.get(), filter);
    };
    int result = Repeat(list_tokens);
    if (result != 0) {
        // Only after the ordinary listing has failed is the HID channel forced; the second round
        // then uses its own try count and pause, so a failing enumeration can take much longer
        // than a successful one.
        m_executor.ForceHidChannel(1);
        result = Repeat(list_tokens, kListingTries, kListingPause);
    }
    if (result != 0) {
        ErrorLine(status, "DeviceSDK::Enumeration", result);
        Fail(status, udw::kEnumerationFailed, "Device enumeration failed.");
    }
    // The status may also hold a failure from ending the old sessions above; in that case too the
    // list stays empty, even though the tokens were read.
    if (!status.IsOk()) return;
    // The reported count is capped at the size of the array, so the loop cannot run past the
    // entries.
    const std::uint32_t count = infos->byCountToken < _TUDV32TokenListInfos::kEntries ? infos->byCountToken
                                                                                     : _TUDV32TokenListInfos::kEntries;
    for (std::uint32_t i = 0; i < count; ++i) {
        const _TUDV32TokenListInfo& token = infos->entries[i];
        DeviceEntry entry;
        // The signed comparison treats zero and byte values of 128 and above as no letter.
        if (static_cast<signed char>(token.cCDROMDriveIdentifier) > 0) {
            entry.letters += token.cCDROMDriveIdentifier;
            entry.record = std::make_unique<DeviceRecord>(DeviceRecord::kLayoutCdRom);
        }
        if (static_cast<signed char>(token.cPublicAreaDriveIdentifier) > 0) {
            entry.letters += token.cPublicAreaDriveIdentifier;
            // Replaces a record made for the CD-ROM letter, so a public letter decides the layout.
            // CD-ROM E, public F and secure G give the letters "EFG" with layout 33.
            entry.record = std::make_unique<DeviceRecord>(DeviceRecord::kLayoutPublic);
        }
        if (token.cSecureAreaDriveIdentifier != 0) {
            entry.letters += token.cSecureAreaDriveIdentifier;
            entry.secureLetter = token.cSecureAreaDriveIdentifier;
        }
        if (entry.letters.empty()) continue;
        // Reached when a token has only a secure letter; every stored entry needs a record,
        // because the active one is dereferenced without a check.
        if (!entry.record) entry.record = std::make_unique<DeviceRecord>(DeviceRecord::kLayoutCdRom);
        list.Add(entry.letters);
        m_entries.push_back(std::move(entry));
    }
}

template <class I>
IDWStatusPtr DeviceWrapperOv<I>::GetDeviceList(IDeviceList** list) noexcept
{
    const platform::ListingScope listing;  // its left-out lines are printed once, at its end
    return Run([&](udw::DWStatus& status) {
        DeviceList* fresh = DeviceList::Create();
        // The list is handed over even when the enumeration fails, and is then empty. Any selected
        // device is deselected by this call, so it must be selected again afterwards.
        Enumeration(status, *fresh);
        if (list != nullptr) {
            *list = fresh;
        } else {
            fresh->Release();
        }
    });
}

template <class I>
IDWStatusPtr DeviceWrapperOv<I>::SetActiveDevice(char driveLetter) noexcept
{
    return Run([&](udw::DWStatus& status) {
        udw::DWStatus ignored;
        if (driveLetter == m_activeLetter) {
            // The letter already active: its information refreshed, when a device is active.
            if (m_activeEntry != &m_defaultEntry) GetInfo(ignored);
            return;
        }
        // Sessions belong to the old letter and record, so they are ended before either changes. A
        // failure to end them does not stop the switch.
        CloseAllSessions(ignored);
        m_activeEntry = &m_defaultEntry;
        m_activeLetter = '_';
        for (DeviceEntry& entry : m_entries) {
            // Any letter of the device selects it, but the given letter becomes the active one.
            // With "EFG" active through E, choosing G ends the sessions and then lands on the same
            // entry again.
            if (entry.letters.find(driveLetter) == std::string::npos) continue;
            m_activeEntry = &entry;
            m_activeLetter = driveLetter;
            break;
        }
        if (m_activeEntry == &m_defaultEntry) {
            Fail(status, udw::kSelectFailed, "Failed to select active device.");
            return;
        }
        // A device whose information cannot be read is still selected: this status is discarded
        // and the caller sees success.
        udw::DWStatus infoStatus;
        GetInfo(infoStatus);
    });
}

template <class I>
void DeviceWrapperOv<I>::GetInfo(udw::DWStatus& status)
{
    DeviceRecord& record = *m_activeEntry->record;
    const int result = Repeat([&] {
        // Cleared before each attempt, so values of an earlier read are not mixed with the new
        // ones; this also refills the structure size. After a failure the old information is gone.
        record.ClearDeviceInfo();
        // The traits decide whether the read goes through the executor or straight into the SDK on
        // the calling thread.
        if (traits_.deviceInfoPosted) return m_executor.GetDeviceInfo(m_activeLetter, &record.deviceInfo);
        return static_cast<int>(DOV_DD_GetDeviceInfo(m_activeLetter, &record.deviceInfo));
    });
    if (result != 0) {
        ErrorLine(status, "DeviceSDK::GetInfo", result);
        Fail(status, udw::kDeviceError, "Device reported an error.");
    }
}

template <class I>
void DeviceWrapperOv<I>::StepFailed(udw::DWStatus& status, const char* tag, int result, int code,
                                    const char* text) const
{
    ErrorLine(status, tag, result);
    // Known password errors get their own code; the caller's code and text are only the fallback
    // for results that MapSdkPasswordError does not recognise.
    if (!MapSdkPasswordError(status, result)) Fail(status, code, text);
}

template <class I>
platform::SecureBytes DeviceWrapperOv<I>::DefaultPersonalPassword(std::uint8_t user) const
{
    // Missing settings and unknown users give an empty password, which OpenSession passes on as a
    // null pointer with length 0.
    if (!settings_) return {};
    switch (user) {
    case kMasterUser: return settings_->defaultMasterPersonalPassword;
    case kUser: return settings_->defaultUserPersonalPassword;
    case kBuiltinUser: return settings_->builtinPersonalPassword;
    default: return {};
    }
}

template <class I>
void DeviceWrapperOv<I>::BeginSession(udw::DWStatus& status, std::uint8_t user, int slot,
                                      const platform::SecureBytes* personal)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    OpenSession(status, user, slot, personal);
    // Only a session the drive would not establish (its slot taken) is looked for among the
    // shared ones; a slot left open because its volume was in use is no such session.
    if (status.GetCode() == udw::kDeviceInUse && m_sharedSession && slot == 0 && !Slot(0).open) {
        // The failure from OpenSession is cleared first, so the status ends up telling only
        // whether the shared session could be adopted.
        status.SetError(udw::kOk, nullptr);
        RestoreSharedSession(status);
    }
}

template <class I>
void DeviceWrapperOv<I>::OpenSession(udw::DWStatus& status, std::uint8_t user, int slot,
                                     const platform::SecureBytes* personal)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    SessionSlot& session = Slot(slot);
    if (session.open && session.releasePending) {
        // One more release of what a take-back left (best effort), then a fresh session.
        if (TakeBack(status, slot) == kDovVolumeFailed) return;
        m_activeEntry->record->ResetSession(slot);
    }
    if (session.open) {
        // An open session is reused only for the same user. If slot 0 is open for user 0 and user
        // 1 is asked for, the old session is ended first, and a failure there stops the new one
        // from opening.
        if (session.handle.byUserIndex == user) return;
        EndSession(status, slot);
        if (!status.IsOk()) return;
    }
    m_activeEntry->record->ResetSession(slot);
    // Set after the reset, which would otherwise clear it along with the rest of the handle.
    session.handle.byUserIndex = user;
    const platform::SecureBytes password = personal != nullptr ? *personal : DefaultPersonalPassword(user);
    const int result = Repeat([&] {
        return m_executor.EstablishSession(m_activeLetter, &session.handle, _TUDV32SSHandleInfo::kSize,
                                           password.empty() ? nullptr : password.data(),
                                           static_cast<unsigned int>(password.size()));
    });
    if (result == 0) {
        session.open = true;
        return;
    }
    ErrorLine(status, "DeviceSDK::OpenSession", result);
    // A refused slot counts as a failed login only for user 1; for the other users it is a device
    // error. The code for a taken slot is the one BeginSession looks for before trying the shared
    // session.
    if (result == static_cast<int>(kDovSlotRefused) && user == kUser) {
        Fail(status, udw::kLoginFailed, "Login failed.");
    } else if (result == static_cast<int>(kDovSlotTaken)) {
        Fail(status, udw::kDeviceInUse, "Device is in use.");
    } else {
        Fail(status, udw::kDeviceError, "Device reported an error.");
    }
}

template <class I>
void DeviceWrapperOv<I>::RestoreSharedSession(udw::DWStatus& status)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Without sharing, or with slot 0 already open, nothing is done and the status stays as it
    // was.
    if (!m_sharedSession || Slot(0).open) return;
    if (m_getHiddenProperty == nullptr || m_setHiddenProperty == nullptr) {
        status.SetError(udw::kOperationFailed, "Shared session is not correctly initialized.");
        return;
    }
    SharedRecord record;
    // Goes in as the buffer size and comes back as the stored size, which is checked below before
    // the bytes are used.
    unsigned int length = kSharedSessionRecordSize;
    const int got = m_getHiddenProperty(kSharedSessionProperty, &length, record.bytes);
    if (got != 0) {
        status.SetError(udw::kOperationFailed, got == kHiddenPropertyMissing ? "Failed to restore shared session."
                                                                             : "Failed to read hidden property");
        return;
    }
    // Only a whole record is a session to adopt.
    if (length != kSharedSessionRecordSize) {
        status.SetError(udw::kOperationFailed, "Failed to read hidden property");
        return;
    }
    // The raised count is stored before the handle is adopted: a count of 1 is written back as 2,
    // and if that write fails the slot stays closed.
    record.SetCount(record.Count() + 1);
    if (m_setHiddenProperty(kSharedSessionProperty, length, record.bytes) != 0) {
        status.SetError(udw::kOperationFailed, "Failed to increment ref count on existing session");
        return;
    }
    m_activeEntry->record->ResetSession(0);
    // The copy replaces the whole handle, including the domain index the reset has just set, so
    // user and domain are those of the session being adopted.
    std::memcpy(&Slot(0).handle, record.bytes, _TUDV32SSHandleInfo::kSize);
    Slot(0).open = true;
}

template <class I>
void DeviceWrapperOv<I>::EndSession(udw::DWStatus& status, int slot)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!Slot(slot).open) return;
    // Such a slot gets no logout, only another release. It is then reset whatever the answer,
    // unless the volume is in use, which leaves it open and pending for a later attempt.
    if (Slot(slot).releasePending) {
        if (TakeBack(status, slot) != kDovVolumeFailed) m_activeEntry->record->ResetSession(slot);
        return;
    }
    const bool shared = m_sharedSession && slot == 0;
    // Only a shared slot 0 that is ended by CloseAllSessions, without a request to release it, is
    // handed on: the logout is skipped so that the drive stays logged in for whoever adopts the
    // session.
    const bool handOn = shared && m_closingAll && !m_releaseSharedSession;
    if (!handOn) SS_Logout(status, slot, false);
    if (!status.IsOk()) {
        // A logout whose outcome is unknown: the login is taken back without reads first, so a
        // drive that stopped answering is not left logged in behind the failure. One refused
        // because another program holds the volume is known not done, and stays so.
        if (!shared && status.GetCode() != udw::kDeviceInUse) AbandonSession(status, slot);
        return;
    }
    if (shared) {
        PublishSharedSession(status);
        if (!status.IsOk()) return;
    }
    if (handOn) {
        // No release is sent here, since it would end the session whose handle has just been
        // published; only this object's claim to it is dropped.
        Slot(slot).open = false;
    } else {
        CloseSession(status, slot);
    }
}

template <class I>
void DeviceWrapperOv<I>::PublishSharedSession(udw::DWStatus& status)
{
    if (m_getHiddenProperty == nullptr || m_setHiddenProperty == nullptr) {
        status.SetError(udw::kOperationFailed, "Shared session is not correctly initialized.");
        return;
    }
    // The record starts zeroed, so the byte between the handle and the count stays zero without
    // being written.
    SharedRecord record;
    std::memcpy(record.bytes, &Slot(0).handle, _TUDV32SSHandleInfo::kSize);
    record.SetCount(1);
    if (m_setHiddenProperty(kSharedSessionProperty, kSharedSessionRecordSize, record.bytes) != 0) {
        status.SetError(udw::kOperationFailed, "Failed to store session info.");
    }
}

template <class I>
void DeviceWrapperOv<I>::CloseSession(udw::DWStatus& status, int slot)
{
    SessionSlot& session = Slot(slot);
    // Sent once, without Repeat. If it fails the slot stays open, and a later EndSession finds the
    // logout already done in the cached domain status and tries the release again.
    const int result = m_executor.ReleaseSecureSession(m_activeLetter, &session.handle, _TUDV32SSHandleInfo::kSize);
    if (result == 0) {
        session.open = false;
        return;
    }
    ErrorLine(status, "DeviceSDK::CloseSession", result);
    Fail(status, udw::kDeviceError, "Device reported an error.");
}

template <class I>
void DeviceWrapperOv<I>::CloseAllSessions(udw::DWStatus& status)
{
    // The underscore stands for no selected device, and without a drive letter no session can be
    // addressed.
    if (m_activeLetter == '_') return;
    m_closingAll = true;
    // Every slot is ended, also after one that could not be (the hidden domain's master login
    // would stay open on the drive behind a failed end of slot 0); the first failure answers.
    for (int slot = 0; slot < kSessionSlots; ++slot) {
        // A fresh status per slot is needed because EndSession stops at a status that is not OK;
        // with a shared one, a failure on slot 0 would cut short the logout and release of the
        // slots after it.
        udw::DWStatus ended;
        EndSession(ended, slot);
        if (status.IsOk()) status.Merge(&ended);
    }
    m_closingAll = false;
}

template <class I>
void DeviceWrapperOv<I>::DomainStatus(udw::DWStatus& status, int slot, bool cachedAllowed, _TUDV32DomainInfo** info)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    DeviceRecord& record = *m_activeEntry->record;
    DomainSlot& domain = record.domains[slot];
    if (!(cachedAllowed && domain.valid)) {
        // The reset also drops the valid mark, so a failed read is never served from the cache
        // later. The output pointer is set only on success, which is why callers check the status
        // before using it.
        record.ResetDomain(slot);
        const int result = Repeat(
            [&] { return m_executor.GetDomainStatus(m_activeLetter, &record.sessions[slot].handle, &domain.info); });
        if (result != 0) {
            ErrorLine(status, "DeviceSDK:DomainStatus", result);
            Fail(status, udw::kDeviceError, "Device reported an error.");
            return;
        }
        domain.valid = true;
    }
    *info = &domain.info;
}

template <class I>
void DeviceWrapperOv<I>::CheckPasswordLength(udw::DWStatus& status, const platform::SecureBytes& password)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Through the interface, so that the limits stay the ones the caller is told.
    const int minimum = this->GetMinPasswordLength();
    const int maximum = this->GetMaxPasswordLength();
    // Widened to a signed type so that it compares correctly with the int limits. Both limits are
    // allowed lengths: with 4 and 16, lengths 4 and 16 pass while 3 and 17 fail.
    const auto length = static_cast<long long>(password.size());
    if (length < minimum) {
        status.AddMessage(("Expected minimum password length = " + std::to_string(minimum)).c_str());
        Fail(status, udw::kPasswordTooShort, "Input password too short.");
    } else if (length > maximum) {
        status.AddMessage(("Expected maximum password length = " + std::to_string(maximum)).c_str());
        Fail(status, udw::kPasswordTooLong, "Input password too long.");
    }
}

// Returns true when it has set the status itself, which tells StepFailed not to add the general
// failure. A volume in use becomes kDeviceInUse, the code by which EndSession recognises a logout
// that was refused rather than lost.
template <class I>
bool DeviceWrapperOv<I>::MapSdkPasswordError(udw::DWStatus& status, int result) const
{
    switch (result) {
    case kDovWrongPassword: Fail(status, udw::kWrongPassword, "Wrong Password"); return true;
    case kDovAttemptsExhausted: Fail(status, udw::kAttemptsExceeded, "Exceeded number of attempts."); return true;
    case kDovVolumeFailed: Fail(status, udw::kDeviceInUse, "Device is in use by another application."); return true;
    case kDovPasswordUnchanged:
        Fail(status, udw::kPasswordUnchanged, "New password must differ from the old password.");
        return true;
    default: return false;
    }
}

template <class I>
void DeviceWrapperOv<I>::SS_Login(udw::DWStatus& status, int slot, const platform::SecureBytes& password)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Checked before anything is sent, so a password of the wrong length never reaches the drive
    // as a login attempt.
    CheckPasswordLength(status, password);
    if (!status.IsOk()) return;
    _TUDV32DomainInfo* info = nullptr;
    DomainStatus(status, slot, true, &info);
    // A domain already known to be logged in is accepted as it is; the given password is not
    // compared with anything.
    if (!status.IsOk() || info->iIsLogin != 0) return;
    SessionSlot& session = Slot(slot);
    int first = -1;
    const int result = Repeat([&] {
        const int answer = m_executor.Login(m_activeLetter, &session.handle, password.data(),
                                            static_cast<unsigned int>(password.size()));
        // Keeps the answer of the first attempt. If that is 20 and a repeat then answers "already
        // logged in", the earlier attempt of this call did the login, so it may be taken back; the
        // same answer on the first attempt means the login was there before.
        if (first < 0) first = answer;
        return answer;
    });
    // Logged in before the first attempt (a cache behind the drive, as with an adopted shared
    // session): that login is not this call's to take back.
    const bool loggedInBefore = first == static_cast<int>(kDovAlreadyLoggedIn);
    if (result != 0 && result != static_cast<int>(kDovAlreadyLoggedIn)) {
        StepFailed(status, "DeviceSDK::SS_Login", result, udw::kLoginFailed, "Login failed.");
        // A wrong password is a clear refusal and leaves the session open for another try; only
        // results that leave the drive's state in doubt cause the session to be given up.
        if (LoginMayHaveRun(result)) AbandonSession(status, slot);
        return;
    }
    // The cached status predates the login, so the drive is asked again, and its answer decides
    // rather than the result of the command.
    DomainStatus(status, slot, false, &info);
    if (!status.IsOk()) {
        if (!loggedInBefore) AbandonSession(status, slot);
        return;
    }
    if (info->iIsLogin == 0) {
        Fail(status, udw::kLoginFailed, "Login failed.");
        return;
    }
    // Remembered only for user 1 on slot 0, and only after the drive has confirmed the login.
    if (slot == 0 && session.handle.byUserIndex == kUser) m_lastUserPassword = password;
}

template <class I>
void DeviceWrapperOv<I>::SS_Logout(udw::DWStatus& status, int slot, bool force)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    _TUDV32DomainInfo* info = nullptr;
    DomainStatus(status, slot, true, &info);
    // A domain that is already logged out counts as success, which lets EndSession go on to the
    // release.
    if (!status.IsOk() || info->iIsLogin == 0) return;
    SessionSlot& session = Slot(slot);
    const int result = Repeat(
        [&] { return m_executor.Logout(m_activeLetter, &session.handle, static_cast<unsigned char>(force ? 1 : 0)); });
    // "Not logged in" is the state wanted here, so it passes as success; the fresh read below then
    // has to confirm it.
    if (result != 0 && result != static_cast<int>(kDovNotLoggedIn)) {
        StepFailed(status, "DeviceSDK::SS_Logout", result, udw::kLogoutFailed, "Logout failed.");
        return;
    }
    DomainStatus(status, slot, false, &info);
    if (status.IsOk() && info->iIsLogin != 0) Fail(status, udw::kLogoutFailed, "Logout failed.");
}

template <class I>
unsigned int DeviceWrapperOv<I>::TakeBack(udw::DWStatus& status, int slot)
{
    // On the caller's thread, like the write-protect calls.
    const unsigned int dropped = DropSession(m_activeLetter, &Slot(slot).handle);
    // Dropped whatever the outcome, because the login state may have changed; the next
    // DomainStatus reads it from the drive.
    m_activeEntry->record->ResetDomain(slot);
    // Only a volume in use is reported through the status. Other failures are just returned, and
    // the callers decide from them whether the slot is reset or marked for another release.
    if (dropped == kDovVolumeFailed) {
        DWLog(Text(("Session of slot " + std::to_string(slot) +
                    " left as it is: its volume is in use by another application.").c_str()));
        StepFailed(status, "DeviceSDK::DropSession", static_cast<int>(dropped), udw::kDeviceInUse,
                   "Device is in use by another application.");
    }
    return dropped;
}

template <class I>
void DeviceWrapperOv<I>::AbandonSession(udw::DWStatus& status, int slot)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Makes the call harmless for a slot that is not open, such as one already given up.
    if (!Slot(slot).open) return;
    // A release that did not go through leaves the slot open for one more release (the next
    // session on it, or the last end); one whose volume was in use leaves it as it was.
    const unsigned int dropped = TakeBack(status, slot);
    if (dropped == 0) {
        m_activeEntry->record->ResetSession(slot);
    } else if (dropped != kDovVolumeFailed) {
        // The slot also stays open, since OpenSession and EndSession act on the pending mark only
        // for an open slot.
        Slot(slot).releasePending = true;
    }
}

template <class I>
void DeviceWrapperOv<I>::CloseAPI(udw::DWStatus& status)
{
    // Sessions go first, because their logouts and releases need a running SDK.
    CloseAllSessions(status);
    if (m_initialised && m_sdkStarted) {
        const int result = Repeat([&] { return m_executor.CloseAPI(); });
        if (result != 0 && result != kSdkNotStarted) {
            ErrorLine(status, "DeviceSDK:CloseAPI", result);
            Fail(status, udw::kUninitFailed, "Uninit failed.");
        }
        // The flags are cleared only if everything went well, including the ending of the
        // sessions. After a failure they stay set, so the next call, at the latest the
        // destructor's, tries the shutdown again.
        if (status.IsOk()) m_initialised = m_sdkStarted = false;
    }
    m_activeLetter = '_';
}

template <class I>
void DeviceWrapperOv<I>::MountPoint(udw::DWStatus& status, Mount which, char* buffer, unsigned int* length)
{
    // The roles come from the token's own fields: the CD-ROM or public letter first, the
    // secure letter last, whatever number of letters the device has.
    const DeviceEntry* found = nullptr;
    for (const DeviceEntry& entry : m_entries) {
        // With no device selected the active letter is an underscore, which matches no drive
        // letter, so the request ends in one of the "not found" errors below.
        if (entry.letters.find(m_activeLetter) != std::string::npos) {
            found = &entry;
            break;
        }
    }
    char letter = 0;
    if (found != nullptr) {
        if (which == Mount::kPublic) {
            // If the first letter is the secure one, the device has no CD-ROM or public letter.
            // "EG" with secure letter G gives "E:" and "G:", while "G" alone has no public mount
            // point.
            if (found->letters.front() != found->secureLetter) letter = found->letters.front();
        } else {
            letter = found->secureLetter;
        }
    }
    if (letter == 0) {
        if (which == Mount::kPublic) {
            Fail(status, udw::kCdPartitionNotFound, "CD partition not found.");
        } else {
            Fail(status, udw::kSecurePartitionNotFound, "Security partition not found.");
        }
        return;
    }
    const char text[3] = {letter, ':', '\0'};
    // The buffer needs room for three bytes, counting the terminator. A caller with too little
    // room gets 3 back as the size needed, whereas success reports 2, the length without the
    // terminator.
    if (buffer == nullptr || length == nullptr || *length <= 2) {
        if (length != nullptr) *length = 3;
        status.SetError(udw::kOperationFailed, (std::string(traits_.prefix) + ": Operation failed.").c_str());
        return;
    }
    std::memcpy(buffer, text, sizeof text);
    *length = 2;
}

template <class I>
IDWStatusPtr DeviceWrapperOv<I>::GetPublicMountPoint(char* buffer, unsigned int* length) noexcept
{
    return Run([&](udw::DWStatus& status) { MountPoint(status, Mount::kPublic, buffer, length); });
}

template <class I>
IDWStatusPtr DeviceWrapperOv<I>::GetSecurityMountPoint(char* buffer, unsigned int* length) noexcept
{
    return Run([&](udw::DWStatus& status) { MountPoint(status, Mount::kSecurity, buffer, length); });
}

template <class I>
unsigned short DeviceWrapperOv<I>::GetVendorId() noexcept
{
    // The identifier is held as hexadecimal text; passing the field's own size keeps the parse
    // inside it.
    return HexValue(Info().a_byVID, sizeof Info().a_byVID);
}

template <class I>
unsigned short DeviceWrapperOv<I>::GetProductId() noexcept
{
    return HexValue(Info().a_byPID, sizeof Info().a_byPID);
}

template <class I>
void DeviceWrapperOv<I>::SetSharedSession(bool enable, HiddenPropertyGetFn get, HiddenPropertySetFn set) noexcept
{
    m_sharedSession = enable;
    // Null functions are accepted here and noticed only on use, when RestoreSharedSession or
    // PublishSharedSession fails with "not correctly initialized".
    m_getHiddenProperty = get;
    m_setHiddenProperty = set;
}

// The member templates are defined in this source file, so other sources can link only against the
// interfaces instantiated here; a further interface needs its own line.
template class DeviceWrapperOv<IDeviceWrapperOv3111>;
template class DeviceWrapperOv<IDeviceWrapperOv3100>;

}  // namespace f3111
