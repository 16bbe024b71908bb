// A wrapper that plays a Scenario and records each call it receives.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include "frame/IDeviceWrapper.h"
#include "tests/support/testwrapper/CallRecorder.h"
#include "tests/support/testwrapper/HiddenArea.h"
#include "tests/support/testwrapper/Scenario.h"

namespace testwrapper {

// Implements the whole IDeviceWrapper interface on top of a Scenario taken at construction, so
// code written against the interface can run with no real device behind it. The state that calls
// share sits in the private fields: the scenario, the recorder, a hidden area that may be absent,
// the active drive letter and a write-protect value. Answer and Note both take a slot name and the
// arguments as strings, but only Answer gives back a status and may change the object. Because the
// overrides are noexcept, an exception that escapes one, even from building an argument string,
// ends the process through std::terminate.
class TestWrapper final : public IDeviceWrapper {
public:
    // Takes the scenario by value, so a caller that later changes its own object does not alter
    // this wrapper; explicit keeps a Scenario from turning into a wrapper unasked.
    explicit TestWrapper(Scenario scenario);
    ~TestWrapper() override;

    // Here and in ReadHidden the page count comes before the first page, while the two
    // hidden-password methods take the first page first. Both are unsigned int, so swapped
    // arguments compile without complaint.
    IDWStatusPtr WriteHidden(const unsigned char* data, unsigned int pageCount, unsigned int firstPage) noexcept override;
    IDWStatusPtr ReadHidden(unsigned char* buffer, unsigned int pageCount, unsigned int firstPage) noexcept override;
    IDWStatusPtr SetHiddenPassword(unsigned int firstPage, unsigned int pageCount, bool flag) noexcept override;
    IDWStatusPtr CleanHiddenPassword(unsigned int firstPage, unsigned int pageCount, bool flag) noexcept override;

    int GetControllerType() noexcept override;
    IDWStatusPtr Initialize(const char* driveLetter) noexcept override;
    IDWStatusPtr GetDeviceList(IDeviceList** list) noexcept override;
    IDWStatusPtr SetActiveDevice(char driveLetter) noexcept override;
    char GetActiveDriveLetter() noexcept override;
    IDWStatusPtr GetPublicMountPoint(char* buffer, unsigned int* length) noexcept override;
    IDWStatusPtr GetSecurityMountPoint(char* buffer, unsigned int* length) noexcept override;
    int GetMinPasswordLength() noexcept override;
    int GetMaxPasswordLength() noexcept override;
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
    IDWStatusPtr DisableSecurePartitionPassword(const char* password, unsigned int length) noexcept override;
    IDWStatusPtr GetSecurePartitionSize(unsigned int* size) noexcept override;
    IDWStatusPtr ResizeSecurePartition(unsigned int newSecureSize) noexcept override;
    IDWStatusPtr ResetToFactoryDefault() noexcept override;
    IDWStatusPtr CleanAndSetMasterPassword(const char* password, unsigned int length) noexcept override;
    int Reserved27() noexcept override;
    unsigned short GetVendorId() noexcept override;
    unsigned short GetProductId() noexcept override;
    // This and the other text getters hand out a bare pointer, so the text must outlive the call;
    // the c_str() of a local string would dangle.
    const char* GetSerial() noexcept override;
    const char* GetVendorName() noexcept override;
    const char* GetProductName() noexcept override;
    const char* GetFirmwareVersion() noexcept override;
    IDWStatusPtr SetWriteProtect(unsigned int value) noexcept override;
    IDWStatusPtr GetWriteProtect(unsigned int* value) noexcept override;
    IDWStatusPtr BurnCdImage(const unsigned char* image, unsigned int imageSize, const unsigned char* signature,
                             unsigned int signatureSize, BurnProgressCallback progress,
                             void* context) noexcept override;
    IDWStatusPtr Reserved37(unsigned int value) noexcept override;

private:
    // A hidden-area file name holding this mark gets one store per active device.
    static constexpr const char* kLetterMark = "{letter}";
    bool HiddenAreaPerDevice() const;
    // Records the call and answers as the scenario says for that slot.
    IDWStatusPtr Answer(const char* slot, std::initializer_list<std::string> args) noexcept;
    // Being const, it can be used from const methods, and it may call only const members of
    // recorder_.
    void Note(const char* slot, std::initializer_list<std::string> args) const noexcept;
    IDWStatusPtr MountPoint(const char* slot, char letter, char* buffer, unsigned int* length) noexcept;

    // Declared first, so it is initialised before recorder_ and hidden_ and destroyed after them;
    // keep this order if their initialisers read it.
    Scenario scenario_;
    CallRecorder recorder_;
    // Empty until one is put in, so test it before dereferencing.
    std::optional<HiddenArea> hidden_;
    // NUL is no drive letter, so it can stand for no active device.
    char active_ = '\0';
    unsigned int writeProtect_ = 0;
};

}  // namespace testwrapper
