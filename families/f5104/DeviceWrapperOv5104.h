// The 5104 family's wrapper (VID 5C2E, PID 0x5104, controller type 6). Every device
// operation is one or more calls of the 5104 SDK API, run on the wrapper's own worker
// under the wrapper's lock, each repeated up to three times until its result is final.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "families/f5104/F5104Settings.h"
#include "families/f5104/Ov5104.h"
#include "families/shared/DovTypes.h"
#include "families/shared/WrapperStatus.h"
#include "frame/DWStatus.h"
#include "frame/DeviceList.h"
#include "frame/IDeviceWrapper.h"
#include "platform/Clock.h"
#include "platform/SecureBytes.h"

namespace f5104 {

// What a wrapper is made of: the API it calls, the clock it pauses on, its built-in
// values (or why they could not be had) and the process's administrator test.
struct WrapperSetup {
    const SdkApi* api = nullptr;
    platform::Clock* clock = nullptr;
    std::optional<F5104Settings> settings;
    std::string settingsError;
    std::function<bool()> isAdministrator;
    std::filesystem::path lockDir;  // where the drive turns are taken; none: no turn
    platform::Clock* lockClock = &platform::SystemClock();  // a turn's wait
};

// The repetition rule's final results: every other result is tried again.
bool IsFinalSdkResult5104(int result);

class DeviceWrapperOv5104 : public IDeviceWrapper {
public:
    static constexpr int kControllerType = 6;
    static constexpr int kMinPasswordLength = 1;
    // The SDK takes at most 16 bytes; a longer new password would be cut without a word.
    static constexpr int kMaxPasswordLength = 16;
    static constexpr std::chrono::milliseconds kRetryPause{200};
    static constexpr const char* kVolumeLabel = "RozazuRAZ";
    static constexpr const char* kDeviceError = "VE5104: Device reported an error.";
    static constexpr const char* kOperationFailed = "VE5104: Operation failed.";

    explicit DeviceWrapperOv5104(WrapperSetup setup);
    ~DeviceWrapperOv5104() override;
    DeviceWrapperOv5104(const DeviceWrapperOv5104&) = delete;
    DeviceWrapperOv5104& operator=(const DeviceWrapperOv5104&) = delete;

    IDWStatusPtr WriteHidden(const unsigned char* data, unsigned int pageCount,
                             unsigned int firstPage) noexcept override;
    IDWStatusPtr ReadHidden(unsigned char* buffer, unsigned int pageCount, unsigned int firstPage) noexcept override;
    IDWStatusPtr SetHiddenPassword(unsigned int firstPage, unsigned int pageCount, bool all) noexcept override;
    IDWStatusPtr CleanHiddenPassword(unsigned int firstPage, unsigned int pageCount, bool all) noexcept override;

    int GetControllerType() noexcept override { return kControllerType; }
    IDWStatusPtr Initialize(const char* driveLetter) noexcept override;
    IDWStatusPtr GetDeviceList(IDeviceList** list) noexcept override;
    IDWStatusPtr SetActiveDevice(char driveLetter) noexcept override;
    char GetActiveDriveLetter() noexcept override { return m_activeLetter; }
    IDWStatusPtr GetPublicMountPoint(char* buffer, unsigned int* length) noexcept override;
    IDWStatusPtr GetSecurityMountPoint(char* buffer, unsigned int* length) noexcept override;
    int GetMinPasswordLength() noexcept override { return kMinPasswordLength; }
    int GetMaxPasswordLength() noexcept override { return kMaxPasswordLength; }
    IDWStatusPtr SetPassword(const char* password, unsigned int length) noexcept override;
    IDWStatusPtr SetMasterPassword(const char*, unsigned int) noexcept override { return NotImplemented(); }
    IDWStatusPtr ChangePassword(const char* oldPassword, unsigned int oldLength, const char* newPassword,
                                unsigned int newLength) noexcept override;
    IDWStatusPtr ChangeMasterPassword(const char*, unsigned int, const char*, unsigned int) noexcept override
    {
        return NotImplemented();
    }
    IDWStatusPtr Login(const char* password, unsigned int length) noexcept override;
    IDWStatusPtr MPLogin(const char*, unsigned int) noexcept override { return NotImplemented(); }
    IDWStatusPtr MPChangeUP(const char*, unsigned int, const char*, unsigned int) noexcept override
    {
        return NotImplemented();
    }
    IDWStatusPtr Logout(bool force) noexcept override;
    IDWStatusPtr DisableSecurePartitionPassword(const char* password, unsigned int length) noexcept override;
    IDWStatusPtr GetSecurePartitionSize(unsigned int* size) noexcept override;
    IDWStatusPtr ResizeSecurePartition(unsigned int newSecureSize) noexcept override;
    IDWStatusPtr ResetToFactoryDefault() noexcept override;
    IDWStatusPtr CleanAndSetMasterPassword(const char*, unsigned int) noexcept override { return NotImplemented(); }
    int Reserved27() noexcept override { return 0; }
    unsigned short GetVendorId() noexcept override { return HexField(m_deviceInfo.a_byVID); }
    unsigned short GetProductId() noexcept override { return HexField(m_deviceInfo.a_byPID); }
    const char* GetSerial() noexcept override { return m_deviceInfo.a_bySerialNumber; }
    const char* GetVendorName() noexcept override { return m_deviceInfo.a_byManufacturerString; }
    const char* GetProductName() noexcept override { return m_deviceInfo.a_byProductString; }
    const char* GetFirmwareVersion() noexcept override { return m_deviceInfo.a_byFirmwareVersion; }
    // Write protection is not offered by this family: both slots say so.
    IDWStatusPtr SetWriteProtect(unsigned int value) noexcept override;
    IDWStatusPtr GetWriteProtect(unsigned int* value) noexcept override;
    IDWStatusPtr BurnCdImage(const unsigned char* image, unsigned int imageSize, const unsigned char* signature,
                             unsigned int signatureSize, BurnProgressCallback progress,
                             void* context) noexcept override;
    IDWStatusPtr Reserved37(unsigned int) noexcept override { return {}; }

private:
    using Status = udw::DWStatus;
    using Lock = std::lock_guard<std::recursive_mutex>;

    struct ContinuousAccessState {
        bool opened = false;
        bool lastFailed = false;
    };
    using Words = std::initializer_list<othreads::CallWord>;
    static constexpr int kNoRewrite = 0;

    // Runs the operation under the lock, in the active drive's turn, and hands its status
    // out; an exception becomes a failed status.
    template <class Body>
    IDWStatusPtr Run(Body body) noexcept;
    // A new status with one line and a code.
    static IDWStatusPtr Coded(int code, const char* line) noexcept { return family::CodedStatus(code, line); }
    static IDWStatusPtr NotImplemented() noexcept { return Coded(26, "VE5104: Function not implemented."); }
    static unsigned short HexField(const char* text);

    // One call on the worker; the step's rewrite turns one result into 0.
    int PostOnce(Op op, Words args, int rewrite = kNoRewrite);
    // The call under the repetition rule: at most three calls, a pause after each result
    // that is not final.
    int Post(Op op, Words args, int rewrite = kNoRewrite);
    template <class Try>
    int Repeat(Try once);
    void Pause(std::chrono::milliseconds duration) { m_clock.SleepFor(duration); }
    // The error line of the tag and the step's line; with common, 50, 56 and 57 have lines
    // of their own.
    static void Fail(Status& status, const char* tag, int result, int code, const char* line, bool common);
    Status NeedSettings() const;
    char Letter() const { return m_activeLetter; }

    // Selection (DeviceWrapperOv5104.cpp)
    Status Enumeration(DeviceList& list);
    bool WaitForDevices();
    bool WaitDeviceReady();
    Status CloseAPI();
    Status GetDeviceInfo();
    Status GetStatus(DWORD kind, bool& locked);
    Status GetMountPoint(bool security, std::string& text);
    IDWStatusPtr MountPointSlot(bool security, char* buffer, unsigned int* length) noexcept;

    // Continuous access and hidden pages (DeviceWrapperOv5104Hidden.cpp)
    Status EnsureContinuousAccess(bool open);
    Status SwitchContinuousAccess(bool open);
    Status TransferPages(bool write, unsigned char* buffer, unsigned int pageCount, unsigned int firstPage);
    int TransferPage(Status& status, bool write, unsigned char* page, unsigned int p);
    Status ProtectPages(unsigned int firstPage, unsigned int pageCount, bool all);
    Status ClearPages(unsigned int firstPage, unsigned int pageCount, bool all);

    // Passwords and the secure partition (DeviceWrapperOv5104Passwords.cpp)
    // Post under the repetition rule; mayHaveChanged is set when a try failed with a result
    // not among the change's refusals (those that come before its change command): such a
    // failure may hide a change the drive made, its answer lost.
    using Refusals = std::span<const int>;
    int PostChange(Op op, Words args, Refusals refusals, bool& mayHaveChanged, int rewrite = kNoRewrite);
    // The failure of a password change; with mayHaveChanged, the line of what the drive may
    // hold below the step's own code and line.
    static void FailChange(Status& status, bool mayHaveChanged, const char* mayHold, const char* tag, int result,
                           int code, const char* line);
    Status CheckPasswordLength(const platform::SecureBytes& password);
    platform::SecureBytes UserPassword(const char* password, unsigned int length) const;
    Status DoSetPassword(const platform::SecureBytes& password);
    Status DoChangePassword(const platform::SecureBytes& oldPassword, const platform::SecureBytes& newPassword);
    Status DoLoginOrLogout(bool login, const platform::SecureBytes& password, bool force);
    Status DoDisablePassword(const platform::SecureBytes& password);
    Status DoGetSecurePartitionSize(unsigned int* size);
    Status DoResize(unsigned int newSecureSize);
    Status DoReset();

    // The CD-ROM image (DeviceWrapperOv5104Burn.cpp)
    // What a failed burn may leave, each said in its status.
    struct BurnRisk {
        bool unlocked = false;  // the unlock or the session's proof may have gone out, no close since
        bool written = false;   // a block write may have reached the drive
    };
    Status DoBurn(const unsigned char* image, unsigned int imageSize, BurnRisk& risk);
    Status UnlockCDROM(bool& mayBeUnlocked);
    Status OpenLockedCDROM(bool& mayBeUnlocked);
    Status WriteBlockCDROM(const unsigned char* image, unsigned int imageSize, bool& mayBeWritten);
    Status CloseLockedCDROM();
    void CloseAfterBurn(Status& status, bool& mayBeUnlocked);
    Status MediaChanged();

    const SdkApi& m_api;
    platform::Clock& m_clock;
    std::optional<F5104Settings> m_settings;
    std::string m_settingsError;
    char m_activeLetter = '_';
    bool m_initialised = false;
    bool m_startFailed = false;  // the last Initialize failed: no device can be selected
    std::map<char, ContinuousAccessState> m_continuousAccess;
    bool m_isAdministrator = false;
    std::recursive_mutex m_lock;
    family::DriveTurn m_turn;  // the active drive's, across processes, for each operation
    Ov5104 m_worker;
    BurnProgressCallback m_burnProgress = nullptr;
    void* m_burnContext = nullptr;
    _TUDVDeviceInfo m_deviceInfo{};
    platform::SecureBytes m_cdromSession;
};

template <class Body>
IDWStatusPtr DeviceWrapperOv5104::Run(Body body) noexcept
{
    return family::RunInTurn(m_lock, m_turn, m_deviceInfo.a_bySerialNumber, kOperationFailed, body);
}

template <class Try>
int DeviceWrapperOv5104::Repeat(Try once)
{
    int result = 0;
    for (int call = 0; call < 3; ++call) {
        result = once();
        if (IsFinalSdkResult5104(result)) break;
        Pause(kRetryPause);
    }
    return result;
}

}  // namespace f5104
