// The disk family's wrapper (VID 5C2E, PID 0x6000, controller type 3): drive discovery
// and selection, passwords, the hidden store with its per-drive cache, the virtual-CD
// burn and formatting, each over the SDK call layer on the wrapper's own worker.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>

#include "families/disk/DeviceHdd.h"
#include "families/disk/DiskContext.h"
#include "families/disk/OvHddMultithread.h"
#include "families/disk/VcdPassThrough.h"
#include "frame/DWStatus.h"
#include "frame/DeviceList.h"
#include "frame/IDeviceWrapper.h"
#include "platform/SecureBytes.h"

namespace disk {

class DeviceWrapperOvHdd : public IDeviceWrapperOvHdd {
public:
    static constexpr int kControllerType = 3;
    static constexpr int kMinPasswordLength = 1;
    static constexpr int kMaxPasswordLength = 127;

    explicit DeviceWrapperOvHdd(std::shared_ptr<DiskContext> context);
    ~DeviceWrapperOvHdd() override;

    IDWStatusPtr WriteHidden(const unsigned char* data, unsigned int count, unsigned int first) noexcept override;
    IDWStatusPtr ReadHidden(unsigned char* buffer, unsigned int count, unsigned int first) noexcept override;
    IDWStatusPtr SetHiddenPassword(unsigned int, unsigned int, bool) noexcept override;
    IDWStatusPtr CleanHiddenPassword(unsigned int, unsigned int, bool) noexcept override;

    int GetControllerType() noexcept override { return kControllerType; }
    IDWStatusPtr Initialize(const char* driveLetter) noexcept override;
    IDWStatusPtr GetDeviceList(IDeviceList** list) noexcept override;
    IDWStatusPtr SetActiveDevice(char driveLetter) noexcept override;
    char GetActiveDriveLetter() noexcept override;
    IDWStatusPtr GetPublicMountPoint(char* buffer, unsigned int* length) noexcept override;
    IDWStatusPtr GetSecurityMountPoint(char* buffer, unsigned int* length) noexcept override;
    int GetMinPasswordLength() noexcept override { return kMinPasswordLength; }
    int GetMaxPasswordLength() noexcept override { return kMaxPasswordLength; }
    IDWStatusPtr SetPassword(const char* password, unsigned int length) noexcept override;
    IDWStatusPtr SetMasterPassword(const char* password, unsigned int length) noexcept override;
    IDWStatusPtr ChangePassword(const char* oldPassword, unsigned int oldLength, const char* newPassword,
                                unsigned int newLength) noexcept override;
    IDWStatusPtr ChangeMasterPassword(const char* oldPassword, unsigned int oldLength, const char* newPassword,
                                      unsigned int newLength) noexcept override;
    IDWStatusPtr Login(const char* password, unsigned int length) noexcept override;
    IDWStatusPtr MPLogin(const char* masterPassword, unsigned int length) noexcept override;
    IDWStatusPtr MPChangeUP(const char* masterPassword, unsigned int masterLength, const char* userPassword,
                            unsigned int userLength) noexcept override;
    IDWStatusPtr Logout(bool force) noexcept override;
    IDWStatusPtr DisableSecurePartitionPassword(const char*, unsigned int) noexcept override;
    IDWStatusPtr GetSecurePartitionSize(unsigned int*) noexcept override { return {}; }
    IDWStatusPtr ResizeSecurePartition(unsigned int) noexcept override { return {}; }
    IDWStatusPtr ResetToFactoryDefault() noexcept override;
    IDWStatusPtr CleanAndSetMasterPassword(const char* password, unsigned int length) noexcept override;
    int Reserved27() noexcept override { return 0; }
    unsigned short GetVendorId() noexcept override { return 0x5C2E; }
    unsigned short GetProductId() noexcept override { return 0x6000; }
    const char* GetSerial() noexcept override;
    const char* GetVendorName() noexcept override { return "Orvanta"; }
    const char* GetProductName() noexcept override { return "Vardex Disk"; }
    const char* GetFirmwareVersion() noexcept override { return "n/a"; }
    IDWStatusPtr SetWriteProtect(unsigned int) noexcept override;
    IDWStatusPtr GetWriteProtect(unsigned int*) noexcept override;
    IDWStatusPtr BurnCdImage(const unsigned char* image, unsigned int imageSize, const unsigned char* signature,
                             unsigned int signatureSize, BurnProgressCallback progress,
                             void* context) noexcept override;
    IDWStatusPtr Reserved37(unsigned int) noexcept override { return {}; }

    IDWStatusPtr FlipEraseHidden(unsigned int sectorCount, unsigned int firstSector) noexcept override;
    IDWStatusPtr FlipWriteHidden(const unsigned char* data, unsigned int chunkCount,
                                 unsigned int firstChunk) noexcept override;
    IDWStatusPtr ReservedHdd40() noexcept override;

    // Slot 41, for callers that know the class: formats the active drive's secure volume
    // ("E:" or "E:\") with NTFS.
    virtual IDWStatusPtr FormatPartition(const wchar_t* volume) noexcept;

private:
    using Status = udw::DWStatus;

    // Pumps the device events, runs the operation and hands its status out; an exception
    // becomes a failed status.
    template <class Body>
    IDWStatusPtr Run(Body body) noexcept;

    // Selection (DeviceWrapperOvHdd.cpp)
    Status RefreshDeviceList();
    Status BuildDeviceList(DeviceList& list);
    Status SelectDriveLetter(char letter);
    Status OpenSession();
    Status CloseSession();
    Status GetSdkDeviceNames(std::list<std::string>& names);
    Status MountPoint(const char* operation, char DeviceHdd::*letter, char* buffer, unsigned int* length);
    DeviceHdd* FindBySerial(const std::string& serial);
    void AcquireTracker();
    bool HasSession() const { return m_handleSession >= 0; }

    // Passwords (DeviceWrapperOvHddPasswords.cpp)
    Status CheckPasswordLength(const platform::SecureBytes& password);
    Status NeedSettings(const char* operation) const;
    platform::SecureBytes WithSuffix(const platform::SecureBytes& password) const;
    bool IsUnlocked();
    // The lock state a sequence remembers before it changes anything: false, with a failure
    // in status, when it cannot be read (a drive taken as locked would be left locked).
    bool ReadStartState(Status& status, const char* operation, bool* unlocked);
    Status DoLogin(const platform::SecureBytes& password);
    Status DoMPLogin(const platform::SecureBytes& password);
    Status DoLogout();
    Status DoLoginAlone(const platform::SecureBytes& password, bool master);
    bool MasterLoginHolds(Status& status, const platform::SecureBytes& password);
    bool LogoutHolds(Status& status);
    void EndOwnLogin(Status& status);
    void LogInAgainWith(Status& status, const platform::SecureBytes& password, bool wasUnlocked);
    Status DoSetPassword(const platform::SecureBytes& password);
    Status DoSetMasterPassword(const platform::SecureBytes& password);
    Status DoChangePassword(platform::SecureBytes oldPassword, const platform::SecureBytes& newPassword);
    // reopenAsMaster: the drive is open with the caller's own master login (SetMasterPassword).
    Status DoChangeMasterPassword(const platform::SecureBytes& oldPassword, const platform::SecureBytes& newPassword,
                                  bool reopenAsMaster);
    void ReopenAfterChange(Status& status, const platform::SecureBytes& newPassword, bool reopenAsMaster);
    Status DoMPChangeUP(const platform::SecureBytes& master, const platform::SecureBytes& user);
    Status DoCleanAndSetMasterPassword(const platform::SecureBytes& password);
    Status DoResetToFactoryDefault();

    // Hidden store (DeviceWrapperOvHddHidden.cpp)
    Status InitializeHiddenCache();
    Status ReadChunkInto(unsigned int chunk);
    Status EraseChunks(unsigned int firstSector, unsigned int lastSector);
    Status WriteChunk(unsigned int chunk, bool setAddress);
    // The chunks in turn, the write address set once; stops at the first failure.
    Status WriteChunks(unsigned int firstChunk, unsigned int lastChunk);
    // Whole sectors from the cache; a sector with a failed chunk is erased and written again.
    Status WriteSectors(unsigned int firstSector, unsigned int lastSector);
    Status RewriteSector(unsigned int sector);
    Status LoadCacheIfNeeded(const char* line);
    // The operation under the active drive's hidden-store lock, which other processes
    // honour; without it the operation fails with the code, naming the slot.
    Status UnderStoreLock(const char* slot, int code, const std::function<Status()>& operation);
    Status DoWriteHidden(const unsigned char* data, unsigned int count, unsigned int first);
    Status DoReadHidden(unsigned char* buffer, unsigned int count, unsigned int first);
    Status DoCleanHiddenPassword();
    Status DoFlipEraseHidden(unsigned int sectorCount, unsigned int firstSector);
    Status DoFlipWriteHidden(const unsigned char* data, unsigned int chunkCount, unsigned int firstChunk);

    // Virtual CD (DeviceWrapperOvHddBurn.cpp)
    Status DoBurnCdImage(const unsigned char* image, unsigned int imageSize);
    Status InitDevice();
    // mayBePartlyWritten: the block write failed once a request of it may have reached the CD.
    Status WriteBlockToCDROM(unsigned int blockCount, const unsigned char* data, unsigned int size,
                             bool& mayBePartlyWritten);

    // Formatting (DeviceWrapperOvHddFormat.cpp)
    Status DoFormatPartition(const wchar_t* volume);
    bool IsActiveSecureVolume(char letter, std::string& node);

    std::shared_ptr<DiskContext> m_context;
    int m_handleSession = -1;
    int m_vcdSlot = -1;
    unsigned m_vcdBlocks = 0;  // the CD's 4096-byte blocks as its LUN reports them; 0 when it does not
    OvHddMultithread m_sdk;
    LastError m_vcdError;
    VcdPassThrough m_vcd;  // the caller's side of the virtual-CD requests: finding and opening the volume
    DeviceHdd* m_activeDevice = nullptr;
    DeviceHdd* m_sessionDevice = nullptr;
    BurnProgressCallback m_burnProgress = nullptr;
    void* m_burnContext = nullptr;
    UsbAdapterLight* m_usbAdapter = nullptr;
    std::list<DeviceHdd> m_devices;
    std::string m_serial;  // what GetSerial handed out last
};

}  // namespace disk

namespace disk {

template <class Body>
IDWStatusPtr DeviceWrapperOvHdd::Run(Body body) noexcept
{
    try {
        m_context->tracker.PumpEvents();
        Status result = body();
        udw::DWStatusGuard out;
        out->Merge(&result);
        return out.Handout();
    } catch (...) {
        try {
            udw::DWStatusGuard out;
            out->SetError(2, "DWOvHdd: operation failed: internal error");
            return out.Handout();
        } catch (...) {
            return {};
        }
    }
}

}  // namespace disk
