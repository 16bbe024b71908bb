// The fingerprint family's wrapper (VID 5C2E, PID 0x5304, controller type 12). Every device
// operation is one or more SDK calls, run on the wrapper's marshaller under the wrapper's
// lock, each repeated up to three times until its result is final.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>

#include "families/f5304/Ov5304.h"
#include "families/shared/WrapperStatus.h"
#include "frame/DWStatus.h"
#include "frame/DeviceList.h"
#include "frame/IDeviceWrapper.h"
#include "platform/Clock.h"
#include "platform/SecureBytes.h"

namespace f5304 {

// The wrapper's built-in values: the hidden-area password and the drives' factory password
// (7 bytes each), and the CD-ROM key blocks n, e and d (64 bytes each).
struct WrapperSecrets {
    platform::SecureBytes hiddenAreaPassword;
    platform::SecureBytes defaultDevicePassword;
    std::array<platform::SecureBytes, 3> cdromKeys;
};

// What a wrapper is made of: the API it calls, the clock it waits on, its built-in values
// (or why they could not be had) and the access test (may the process send vendor commands:
// then it neither enumerates nor waits for HID readiness).
struct WrapperSetup {
    const SdkApi* api = nullptr;
    platform::Clock* clock = nullptr;
    bool haveSecrets = false;
    WrapperSecrets secrets;
    std::string secretsError;
    std::function<bool()> maySendVendorCommands;
};

// The library's own setup: its SDK (Dov5304Functions), the device clock, the [f5304]
// values of the settings file and the SDK's access test (MaySendVendorCommands).
WrapperSetup LibraryWrapperSetup();

// A result that a step counts as another one (76 as 0, ...); the default changes nothing.
struct Rewrite {
    static constexpr int kNone = 0;
    int from = kNone;
    int to = 0;
};

// The repetition rule's final results: every other result is tried again.
bool IsFinalSdkResult5304(int result);

class DeviceWrapperOv5304 : public IDeviceWrapperOv5304 {
public:
    static constexpr int kControllerType = 12;
    static constexpr int kMinPasswordLength = 1;
    // What the drive holds: a longer password would be cut, and so protect less than asked.
    static constexpr int kMaxPasswordLength = static_cast<int>(kFpPasswordSize);
    static constexpr std::size_t kPageSize = 512;
    static constexpr std::size_t kCdBlock = 2048;
    static constexpr std::size_t kCdChunk = 65536;
    static constexpr std::chrono::milliseconds kRetryPause{200};
    static constexpr const char* kVolumeLabel = "RozazuRAZ";
    static constexpr unsigned char kLogoutKind = 1;  // the secure LUN's logout

    explicit DeviceWrapperOv5304(WrapperSetup setup);
    ~DeviceWrapperOv5304() override;
    DeviceWrapperOv5304(const DeviceWrapperOv5304&) = delete;
    DeviceWrapperOv5304& operator=(const DeviceWrapperOv5304&) = delete;

    // Hidden area (DeviceWrapperOv5304Hidden.cpp)
    IDWStatusPtr WriteHidden(const unsigned char* data, unsigned int pageCount,
                             unsigned int firstPage) noexcept override;
    IDWStatusPtr ReadHidden(unsigned char* buffer, unsigned int pageCount, unsigned int firstPage) noexcept override;
    IDWStatusPtr SetHiddenPassword(unsigned int firstPage, unsigned int pageCount, bool wholeRange) noexcept override;
    IDWStatusPtr CleanHiddenPassword(unsigned int firstPage, unsigned int pageCount,
                                     bool wholeRange) noexcept override;

    // Selection and identity (DeviceWrapperOv5304.cpp)
    int GetControllerType() noexcept override { return kControllerType; }
    IDWStatusPtr Initialize(const char* driveLetter) noexcept override;
    IDWStatusPtr GetDeviceList(IDeviceList** list) noexcept override;
    IDWStatusPtr SetActiveDevice(char driveLetter) noexcept override;
    char GetActiveDriveLetter() noexcept override { return m_activeLetter; }
    IDWStatusPtr GetPublicMountPoint(char* buffer, unsigned int* length) noexcept override;
    IDWStatusPtr GetSecurityMountPoint(char* buffer, unsigned int* length) noexcept override;
    int GetMinPasswordLength() noexcept override { return kMinPasswordLength; }
    int GetMaxPasswordLength() noexcept override { return kMaxPasswordLength; }
    unsigned short GetVendorId() noexcept override { return HexField(m_deviceInfo.a_byVID); }
    unsigned short GetProductId() noexcept override { return HexField(m_deviceInfo.a_byPID); }
    const char* GetSerial() noexcept override { return m_deviceInfo.a_bySerialNumber; }
    const char* GetVendorName() noexcept override { return m_deviceInfo.a_byManufacturerString; }
    const char* GetProductName() noexcept override { return m_deviceInfo.a_byProductString; }
    const char* GetFirmwareVersion() noexcept override { return m_deviceInfo.a_byFirmwareVersion; }

    // Common password slots, logout, reset and the slots this family does nothing for
    // (DeviceWrapperOv5304Passwords.cpp)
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
    IDWStatusPtr DisableSecurePartitionPassword(const char*, unsigned int) noexcept override { return {}; }
    IDWStatusPtr GetSecurePartitionSize(unsigned int*) noexcept override { return {}; }
    IDWStatusPtr ResizeSecurePartition(unsigned int) noexcept override { return {}; }
    IDWStatusPtr ResetToFactoryDefault() noexcept override;
    IDWStatusPtr CleanAndSetMasterPassword(const char*, unsigned int) noexcept override { return NotImplemented(); }
    int Reserved27() noexcept override { return 0; }
    IDWStatusPtr SetWriteProtect(unsigned int value) noexcept override;
    IDWStatusPtr GetWriteProtect(unsigned int* value) noexcept override;
    IDWStatusPtr Reserved37(unsigned int) noexcept override { return {}; }

    // The CD-ROM image (DeviceWrapperOv5304Burn.cpp)
    IDWStatusPtr BurnCdImage(const unsigned char* image, unsigned int imageSize, const unsigned char* signature,
                             unsigned int signatureSize, BurnProgressCallback progress,
                             void* context) noexcept override;

    // Fingerprint slots (DeviceWrapperOv5304Fingerprint.cpp)
    IDWStatusPtr CheckInitialState(bool* answer) noexcept override;
    IDWStatusPtr CheckFpAvailable(bool* answer) noexcept override;
    IDWStatusPtr CheckFpFull(bool* answer) noexcept override;
    IDWStatusPtr CheckFpAdminAuth(bool* answer) noexcept override;
    IDWStatusPtr ClearFpAuthentication() noexcept override;
    IDWStatusPtr SetFpPassword(const char* password, unsigned int length, unsigned char kind) noexcept override;
    IDWStatusPtr GetStatus(bool* notOpen) noexcept override;
    IDWStatusPtr LoginFpPassword(const char* password) noexcept override;
    IDWStatusPtr LoginFpPasswordOpenSecureDisk(const char* password, unsigned int unused) noexcept override;
    IDWStatusPtr ChangeFpPassword(const char* oldPassword, unsigned int oldLength, const char* newPassword,
                                  unsigned int newLength) noexcept override;
    IDWStatusPtr GetFpNameList(FpNameList* list) noexcept override;
    IDWStatusPtr Enroll(const char* name, unsigned char nameLength, unsigned char tag, FpProgressCallback progress,
                        void* userData) noexcept override;
    IDWStatusPtr DeleteFpRecord(unsigned char index) noexcept override;
    IDWStatusPtr ChangeFpName(const char* name, unsigned char nameLength, unsigned char tag,
                              unsigned char index) noexcept override;
    IDWStatusPtr Identify(FpProgressCallback progress, void* userData) noexcept override;
    IDWStatusPtr IdentifyOpenSecureDisk(FpProgressCallback progress, void* userData, bool openMode) noexcept override;
    bool CancelEnroll(bool cancel) noexcept override;
    bool CancelIdentify(bool cancel) noexcept override;

private:
    using Status = udw::DWStatus;
    using Lock = std::lock_guard<std::recursive_mutex>;

    struct ContinuousAccessState {
        bool open = false;
        bool lastFailed = false;
    };
    using Words = std::initializer_list<othreads::CallWord>;

    // Runs the operation under the lock and hands its status out; an exception becomes a
    // failed status.
    template <class Body>
    IDWStatusPtr Run(Body body) noexcept;
    static IDWStatusPtr Coded(int code, const char* line) noexcept { return family::CodedStatus(code, line); }
    static IDWStatusPtr NotImplemented() noexcept;
    static unsigned short HexField(const char* text);

    // One call on the marshaller, its result rewritten as the step says.
    int PostOnce(CallId id, Words args, Rewrite rewrite = {});
    // The call under the repetition rule: at most three calls, 200 ms between them, ended
    // by a final result (or by alsoFinal, which the step counts as one).
    int Post(CallId id, Words args, Rewrite rewrite = {});
    template <class Try>
    int Repeat(Try once, int tries = 3, std::chrono::milliseconds pause = kRetryPause, int alsoFinal = 0);
    void Pause(std::chrono::milliseconds duration) { m_clock.SleepFor(duration); }
    // The error line of the tag, then the step's own line and code; with mapPasswords 50,
    // 56 and 57 give lines of their own.
    static void Fail(Status& status, const char* tag, int result, int code, const char* line,
                     bool mapPasswords = false);
    static void Merge(Status& into, Status step) { into.Merge(&step); }

    // Selection (DeviceWrapperOv5304.cpp)
    void Uninit();
    Status EnumerateDevices(DeviceList& list);
    bool WaitForDevices();
    bool WaitForHidReady();
    Status GetDeviceInfo();
    Status RunGetStatus(int query, bool* answer);
    Status InitializeU31Handle();
    Status MountPoint(bool security, char* buffer, unsigned int* length);

    // Continuous access and the hidden pages (DeviceWrapperOv5304Hidden.cpp)
    Status SetContinuousAccess(bool open);
    Status OpenContinuousAccess();
    Status CloseContinuousAccess();
    Status TransferPages(bool write, unsigned char* data, unsigned int pageCount, unsigned int firstPage);
    // Up to three tries, ended by a final result (and by 53 with untilMismatch).
    int TransferPage(Status& status, bool write, unsigned char* page, unsigned int p, bool untilMismatch);
    // Slots 3 and 4: continuous access closed, then the pages protected or cleared.
    Status DoSetHiddenPassword(unsigned int firstPage, unsigned int pageCount, bool wholeRange);
    Status DoCleanHiddenPassword(unsigned int firstPage, unsigned int pageCount, bool wholeRange);
    Status ProtectPages(unsigned int firstPage, unsigned int pageCount, bool wholeRange);
    Status ClearPages(unsigned int firstPage, unsigned int pageCount, bool wholeRange);

    // Passwords, logout and reset (DeviceWrapperOv5304Passwords.cpp)
    Status DoLogout();
    Status DoReset();

    // The CD-ROM image (DeviceWrapperOv5304Burn.cpp)
    // areaSectors: the CD-ROM area's size as the open's status query read it, 0 when unknown.
    Status OpenLockedCDROM(std::uint32_t& areaSectors);
    Status WriteCdImage(const unsigned char* image, unsigned int size, std::uint32_t areaSectors);
    Status WriteBlockCDROM(unsigned int block, unsigned int blocks, const unsigned char* data);
    Status CloseLockedCDROM();
    Status MediaChanged();

    // Fingerprint slots (DeviceWrapperOv5304Fingerprint.cpp)
    // The common form: up to three tries, each closing continuous access first.
    Status FpCall(CallId id, Words args, int code, const char* line, int alsoFinal = 0, int* last = nullptr);
    IDWStatusPtr FpCheck(CallId id, bool* answer, int code, const char* line) noexcept;
    // A password shorter than the minimum: true, with the too-short lines and code 21.
    static bool RefusedAsTooShort(Status& status, std::size_t length);
    // A new password longer than the drive holds: true, with the too-long lines and code 22.
    static bool RefusedAsTooLong(Status& status, std::size_t length);
    // The field of a password for the SDK, or null for a null password (which the SDK refuses).
    static const char* FieldOrNull(const FpPasswordField& field, const char* password);
    // A zero-terminated password's length as far as its field reads (null: the minimum, so
    // that it reaches the SDK).
    static std::size_t TextLength(const char* password);
    Status DoSetFpPassword(const char* password, std::size_t length, unsigned char kind);
    Status DoLoginOpen(const char* password, std::size_t length);
    Status DoChangeFpPassword(const char* oldPassword, std::size_t oldLength, const char* newPassword,
                              std::size_t newLength);
    Status DoIdentify(FpProgressCallback progress, void* userData, const bool* openMode);
    static int EnrollProgressHook(const std::uint8_t* session, void* self);
    static int IdentifyProgressHook(const std::uint8_t* session, void* self);
    int ProgressHook(const std::uint8_t* session, bool enrol);

    const SdkApi& m_api;
    platform::Clock& m_clock;
    std::string m_secretsError;
    char m_activeLetter = '_';
    bool m_initialised = false;
    std::map<char, ContinuousAccessState> m_continuousAccess;
    bool m_isAdmin = false;
    platform::SecureBytes m_hiddenAreaPassword;
    platform::SecureBytes m_defaultDevicePassword;
    std::array<platform::SecureBytes, 3> m_cdromKeys;
    std::recursive_mutex m_lock;
    BurnProgressCallback m_burnProgress = nullptr;
    void* m_burnContext = nullptr;
    _TUDVDeviceInfo m_deviceInfo{};
    platform::SecureBytes m_cdSessionBuffer;
    platform::SecureBytes m_fpdSession;
    FpProgressCallback m_enrollProgress = nullptr;
    FpProgressCallback m_identifyProgress = nullptr;
    void* m_enrollUserData = nullptr;
    void* m_identifyUserData = nullptr;
    std::atomic<bool> m_enrollContinue{true};
    std::atomic<bool> m_identifyContinue{true};
    // Last: its worker, which uses every field above, is stopped and joined before any of
    // them goes away.
    Ov5304 m_marshaller;
};

template <class Body>
IDWStatusPtr DeviceWrapperOv5304::Run(Body body) noexcept
{
    return family::RunLocked(m_lock, "RA5304: Operation failed.", body);
}

template <class Try>
int DeviceWrapperOv5304::Repeat(Try once, int tries, std::chrono::milliseconds pause, int alsoFinal)
{
    int result = 0;
    for (int call = 0; call < tries; ++call) {
        result = once();
        if (IsFinalSdkResult5304(result) || result == alsoFinal) break;
        if (call + 1 < tries) Pause(pause);
    }
    return result;
}

}  // namespace f5304
