// The 3111/3100 wrapper: device listing and selection, identity, mount points and the secure
// sessions, over the SDK API run by the wrapper's own executor. One class for both builds: the
// interface it implements and its traits record are the only differences.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "families/f3111/DeviceRecord.h"
#include "families/f3111/FamilySettings.h"
#include "families/f3111/FamilyTraits.h"
#include "families/f3111/exec/Ov3111Multithread.h"
#include "frame/DWStatus.h"
#include "frame/DeviceList.h"
#include "frame/IDeviceWrapper.h"
#include "platform/Clock.h"
#include "platform/SecureBytes.h"

namespace f3111 {

// Tests reach the session layer through this (defined by the tests only).
struct SessionTestAccess;

// The hidden property that hands slot 0's session from one wrapper to the next: the handle,
// a zero byte and a reference count (little-endian).
inline constexpr int kSharedSessionProperty = 200;
inline constexpr unsigned int kSharedSessionRecordSize = 140;
inline constexpr int kHiddenPropertyMissing = static_cast<int>(0x8004030Bu);

// The whole access units of the hidden domain that a transfer covers.
struct HiddenUnits {
    std::uint32_t start = 0;   // their first page
    std::uint32_t pages = 0;   // their number of pages
    std::uint32_t offset = 0;  // bytes from their start to the caller's first page
};

template <class Interface>
class DeviceWrapperOv final : public Interface {
public:
    static constexpr int kMinPasswordLength = 8;
    static constexpr int kMaxPasswordLength = 127;

    // settings: the family's values, or nothing with settingsError naming the key at fault
    // (Initialize then fails).
    DeviceWrapperOv(const FamilyTraits& traits, std::optional<FamilySettings> settings, std::string settingsError,
                    platform::Clock& clock);
    ~DeviceWrapperOv() override;

    // The hidden domain (255) in pages of 512 bytes, through slot 2's session; the drive
    // is read and written in whole access units around the pages asked for.
    IDWStatusPtr WriteHidden(const unsigned char* data, unsigned int pageCount, unsigned int firstPage) noexcept override;
    IDWStatusPtr ReadHidden(unsigned char* buffer, unsigned int pageCount, unsigned int firstPage) noexcept override;
    // Puts the hidden domain's passwords into the wrapper's state (the arguments are not used).
    IDWStatusPtr SetHiddenPassword(unsigned int, unsigned int, bool) noexcept override;
    IDWStatusPtr CleanHiddenPassword(unsigned int, unsigned int, bool) noexcept override;

    int GetControllerType() noexcept override { return traits_.controllerType; }
    IDWStatusPtr Initialize(const char* driveLetter) noexcept override;
    IDWStatusPtr GetDeviceList(IDeviceList** list) noexcept override;
    IDWStatusPtr SetActiveDevice(char driveLetter) noexcept override;
    char GetActiveDriveLetter() noexcept override { return m_activeLetter; }
    IDWStatusPtr GetPublicMountPoint(char* buffer, unsigned int* length) noexcept override;
    IDWStatusPtr GetSecurityMountPoint(char* buffer, unsigned int* length) noexcept override;
    int GetMinPasswordLength() noexcept override { return kMinPasswordLength; }
    int GetMaxPasswordLength() noexcept override { return kMaxPasswordLength; }
    // The secure partition's passwords and logins, on session slot 0. A password given as a
    // length without bytes is refused (code 2) before anything is sent.
    IDWStatusPtr SetPassword(const char* password, unsigned int length) noexcept override;
    IDWStatusPtr SetMasterPassword(const char* password, unsigned int length) noexcept override;
    IDWStatusPtr ChangePassword(const char* oldPassword, unsigned int oldLength, const char* newPassword,
                                unsigned int newLength) noexcept override;
    IDWStatusPtr ChangeMasterPassword(const char* oldPassword, unsigned int oldLength, const char* newPassword,
                                      unsigned int newLength) noexcept override;
    IDWStatusPtr Login(const char* password, unsigned int length) noexcept override;
    IDWStatusPtr MPLogin(const char* password, unsigned int length) noexcept override;
    IDWStatusPtr MPChangeUP(const char* masterPassword, unsigned int masterLength, const char* userPassword,
                            unsigned int userLength) noexcept override;
    IDWStatusPtr Logout(bool force) noexcept override;
    IDWStatusPtr DisableSecurePartitionPassword(const char*, unsigned int) noexcept override { return {}; }
    IDWStatusPtr GetSecurePartitionSize(unsigned int*) noexcept override { return {}; }
    IDWStatusPtr ResizeSecurePartition(unsigned int) noexcept override { return {}; }
    IDWStatusPtr ResetToFactoryDefault() noexcept override;
    IDWStatusPtr CleanAndSetMasterPassword(const char* password, unsigned int length) noexcept override;
    int Reserved27() noexcept override { return 0; }
    unsigned short GetVendorId() noexcept override;
    unsigned short GetProductId() noexcept override;
    const char* GetSerial() noexcept override { return Info().a_bySerialNumber; }
    const char* GetVendorName() noexcept override { return Info().a_byVendorName; }
    const char* GetProductName() noexcept override { return Info().a_byProductName; }
    const char* GetFirmwareVersion() noexcept override { return Info().a_byFirmwareVersion; }
    // The secure partition's write protection; GetWriteProtect answers 1 when it can be
    // written now.
    IDWStatusPtr SetWriteProtect(unsigned int value) noexcept override;
    IDWStatusPtr GetWriteProtect(unsigned int* value) noexcept override;
    // Rewrites the CD-ROM partition with a signed image; progress (may be null) after every
    // write, false cancels.
    IDWStatusPtr BurnCdImage(const unsigned char* image, unsigned int imageSize, const unsigned char* signature,
                             unsigned int signatureSize, BurnProgressCallback progress,
                             void* context) noexcept override;
    IDWStatusPtr Reserved37(unsigned int) noexcept override { return {}; }
    void SetSharedSession(bool enable, HiddenPropertyGetFn get, HiddenPropertySetFn set) noexcept override;
    void SetReleaseSharedSession(bool release) noexcept override { m_releaseSharedSession = release; }

private:
    friend struct SessionTestAccess;
    enum class Mount { kPublic, kSecurity };

    const _TUDV32DeviceInfo& Info() const { return m_activeEntry->record->deviceInfo; }
    std::string Text(const char* text) const;  // the prefix, a blank and the text
    void Fail(udw::DWStatus& status, int code, const char* text) const;
    void ErrorLine(udw::DWStatus& status, const char* tag, int result) const;
    // A failed SDK step: its error line, then the password text the result maps to, or else
    // the step's own text and code.
    void StepFailed(udw::DWStatus& status, const char* tag, int result, int code, const char* text) const;

    // Runs one SDK call while it answers a retryable result: three calls at most, 200 ms
    // after each retryable answer.
    template <class Call>
    int Repeat(Call call, int tries = 3, std::chrono::milliseconds pause = std::chrono::milliseconds(200));
    template <class Body>
    IDWStatusPtr Run(Body body) noexcept;

    void Enumeration(udw::DWStatus& status, DeviceList& list);
    void GetInfo(udw::DWStatus& status);
    void CloseAPI(udw::DWStatus& status);
    // The secure sessions of the active device's three slots (slot 0 the secure partition,
    // 1 the CD-ROM update, 2 the hidden area). A null personal password: the user's default.
    void BeginSession(udw::DWStatus& status, std::uint8_t user, int slot, const platform::SecureBytes* personal);
    void OpenSession(udw::DWStatus& status, std::uint8_t user, int slot, const platform::SecureBytes* personal);
    void RestoreSharedSession(udw::DWStatus& status);
    void EndSession(udw::DWStatus& status, int slot);
    void PublishSharedSession(udw::DWStatus& status);
    void CloseSession(udw::DWStatus& status, int slot);
    void CloseAllSessions(udw::DWStatus& status);
    void DomainStatus(udw::DWStatus& status, int slot, bool cachedAllowed, _TUDV32DomainInfo** info);
    void SS_Login(udw::DWStatus& status, int slot, const platform::SecureBytes& password);
    void SS_Logout(udw::DWStatus& status, int slot, bool force);
    // One take-back of the slot's session (DropSession), its login state to be read afresh. A
    // session whose volume another program holds is left as it is, said in the log and in the
    // status (24). DropSession's result.
    unsigned int TakeBack(udw::DWStatus& status, int slot);
    // A slot whose session may hold its domain open after a command went unanswered: logged
    // out and released without reading the drive first, before the failure is reported;
    // forgotten once the release went through, else kept open for a later end.
    void AbandonSession(udw::DWStatus& status, int slot);
    // The units around a transfer, once slot 2 is open and logged in; nothing (code 2 for a
    // null buffer, else code and text) when they cannot be covered.
    std::optional<HiddenUnits> CoverHidden(udw::DWStatus& status, const unsigned char* buffer, unsigned int pageCount,
                                           unsigned int firstPage, int code, const char* text);
    void HiddenRead(udw::DWStatus& status, unsigned char* buffer, unsigned int pageCount, unsigned int firstPage);
    void HiddenWrite(udw::DWStatus& status, const unsigned char* data, unsigned int pageCount, unsigned int firstPage);
    // Slot 2 opened and logged in to the hidden domain.
    void OpenHiddenDomain(udw::DWStatus& status);
    void LoginHiddenDomain(udw::DWStatus& status);
    void InstallHiddenDomainPassword(udw::DWStatus& status);
    void SetHiddenPasswords(udw::DWStatus& status);
    void CleanHiddenPasswords(udw::DWStatus& status);
    // A user session open and logged in on slot 0, by the cached domain status.
    bool UserLoggedIn();
    // After a master operation: the user logged in again when one was (a wrong password
    // stays the answer).
    void RestoreUserLogin(udw::DWStatus& status, bool userWasLoggedIn);
    // A password slot's argument check: a length without its bytes fails (code 2) and is true.
    bool MissingBytes(udw::DWStatus& status,
                      std::initializer_list<std::pair<const char*, unsigned int>> passwords) const;
    // One SDK step on slot 0 under the user's session: the call with the session's handle,
    // repeated while retryable; a failure gets the step's line, text and code.
    struct Step {
        const char* tag;
        int code;
        const char* text;
    };
    template <class Call>
    void PartitionStep(udw::DWStatus& status, std::uint8_t user, const Step& step, Call call);
    void CreateUser(udw::DWStatus& status, const platform::SecureBytes& master, const platform::SecureBytes& user);
    void ChangeMaster(udw::DWStatus& status, const platform::SecureBytes& old, const platform::SecureBytes& fresh);
    void ChangeUser(udw::DWStatus& status, const platform::SecureBytes& old, const platform::SecureBytes& fresh);
    // A drive without a user: the master's password from the factory digits to P, then a
    // user with P; either may have been done by a run cut short before.
    void SetFirstPasswords(udw::DWStatus& status, const platform::SecureBytes& password);
    // A user creation with P that failed: the drive's word on the user decides, and with no
    // user the master goes back from P to the factory digits; the status tells where the
    // master's password was left.
    void SettleFailedCreation(udw::DWStatus& status, const platform::SecureBytes& password, bool masterChanged);
    void SetMaster(udw::DWStatus& status, const platform::SecureBytes& password);
    void ResetPartition(udw::DWStatus& status);
    void ProtectionSession(udw::DWStatus& status);
    // Whether the drive, read back on slot 0, holds the protection both stored and in force.
    bool ProtectionSetAndInForce();
    void BurnCd(udw::DWStatus& status, const unsigned char* image, unsigned int imageSize,
                const unsigned char* signature, unsigned int signatureSize);
    void WriteCd(udw::DWStatus& status, const unsigned char* image, unsigned int imageSize,
                 std::uint32_t blocksPerWrite);
    void CheckPasswordLength(udw::DWStatus& status, const platform::SecureBytes& password);
    // The wrapper's text and code for a password result of the SDK; false for any other.
    bool MapSdkPasswordError(udw::DWStatus& status, int result) const;
    platform::SecureBytes DefaultPersonalPassword(std::uint8_t user) const;
    SessionSlot& Slot(int slot) { return m_activeEntry->record->sessions[slot]; }
    void MountPoint(udw::DWStatus& status, Mount which, char* buffer, unsigned int* length);

    const FamilyTraits& traits_;
    platform::Clock& clock_;
    std::optional<FamilySettings> settings_;
    std::string settingsError_;

    char m_activeLetter = '_';
    bool m_initialised = false;
    bool m_sdkStarted = false;
    std::recursive_mutex m_lock;
    Ov3111Multithread m_executor;
    BurnProgressCallback m_burnProgress = nullptr;
    void* m_burnContext = nullptr;
    platform::SecureBytes m_lastUserPassword;
    std::list<DeviceEntry> m_entries;
    DeviceEntry m_defaultEntry;
    DeviceEntry* m_activeEntry;
    HiddenPropertyGetFn m_getHiddenProperty = nullptr;
    HiddenPropertySetFn m_setHiddenProperty = nullptr;
    bool m_sharedSession = false;
    bool m_releaseSharedSession = true;
    bool m_closingAll = false;
};

// A SDK result worth another try: 11, 19, 20, 25, 45, 103.
bool IsRetryableSdkResult(int result);

extern template class DeviceWrapperOv<IDeviceWrapperOv3111>;
extern template class DeviceWrapperOv<IDeviceWrapperOv3100>;

}  // namespace f3111
