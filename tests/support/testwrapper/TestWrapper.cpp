/*
 * Plays a device wrapper without hardware: its slots record their arguments and answer from the
 * scenario. Slots with a status go through Answer, which writes the call down with Note and then
 * picks a null, failing or good status; Reserved37 is the exception. Getters without a status only
 * call Note. The hidden-area slots turn to hidden_ only after a good answer, while active_ and
 * writeProtect_ remember what the setters accepted. Exceptions become null pointers or status
 * codes, since the slots are noexcept. CreateIDeviceWrapper is the entry point that reads the
 * scenario and creates the object.
 */
#include "tests/support/testwrapper/TestWrapper.h"

#include <cstring>

#include "frame/DWStatus.h"
#include "frame/DeviceList.h"
#include "frame/StatusCodes.h"

namespace testwrapper {
namespace {

// Takes n bytes instead of stopping at a NUL, so the text needs no terminator but must hold at
// least n bytes.
std::string Text(const char* p, unsigned int n)
{
    return p ? std::string(p, n) : "NULL";
}

std::string Number(unsigned long long n)
{
    return std::to_string(n);
}

std::string Pointer(const void* p)
{
    return p ? "ptr" : "NULL";
}

std::string Flag(bool b)
{
    return b ? "true" : "false";
}

std::string Letter(char c)
{
    // Spelled out, so that no zero byte enters the record.
    return c ? std::string(1, c) : "NUL";
}

// A status with the code and, unless it is 0, the line "TEST: <slot> <what>".
IDWStatusPtr MakeStatus(int code, const char* slot = "", const char* what = "") noexcept
{
    try {
        udw::DWStatusGuard status;
        // Code 0 skips SetError, so a "fail" entry of 0 answers like a slot that succeeds.
        if (code != udw::kOk) status->SetError(code, (std::string("TEST: ") + slot + " " + what).c_str());
        return status.Handout();
    } catch (...) {
        return IDWStatusPtr();
    }
}

// The slot's answer once the hidden area did its part: op's code, or `failure` when
// its file failed.
template <class Op>
IDWStatusPtr HiddenAnswer(IDWStatusPtr answer, const char* slot, int failure, Op&& op) noexcept
{
    // Preset, so that an exception from op leaves this code in place.
    int code = failure;
    try {
        code = op();
    } catch (...) {
        // the file could not be read or written
    }
    // The first answer is kept only when the store succeeded too; otherwise a new status replaces
    // it, such as 15 with "TEST: WriteHidden failed in the hidden area."
    if (code == udw::kOk) return answer;
    return MakeStatus(code, slot, "failed in the hidden area.");
}

}  // namespace

// With the letter mark in the file name there is no store until SetActiveDevice supplies a letter;
// until then the hidden slots only answer.
bool TestWrapper::HiddenAreaPerDevice() const
{
    return scenario_.hiddenArea.file.find(kLetterMark) != std::string::npos;
}

// The record path is taken from scenario_, since the parameter has already been moved from. A
// store that cannot be set up throws before Note, so neither "Create" nor "Destroy" is recorded.
TestWrapper::TestWrapper(Scenario scenario) : scenario_(std::move(scenario)), recorder_(scenario_.recordFile)
{
    if (scenario_.hiddenArea.enabled && !HiddenAreaPerDevice()) {
        hidden_.emplace(scenario_.controllerType, scenario_.hiddenArea);
    }
    Note("Create", {});
}

TestWrapper::~TestWrapper()
{
    Note("Destroy", {});
}

// Joins the arguments with commas and no spaces, as in "WriteHidden(ptr,2,15)"; an empty list
// gives "Create()".
void TestWrapper::Note(const char* slot, std::initializer_list<std::string> args) const noexcept
{
    try {
        std::string line = slot;
        line += '(';
        const char* separator = "";
        for (const std::string& a : args) {
            line += separator;
            line += a;
            separator = ",";
        }
        line += ')';
        recorder_.Record(line);
    } catch (...) {
        // a lost record shows up as a failing test
    }
}

// The call is recorded before the outcome is chosen, so failing slots show up too. nullStatus wins
// over a "fail" entry for the same slot; a slot in neither gets an OK status.
IDWStatusPtr TestWrapper::Answer(const char* slot, std::initializer_list<std::string> args) noexcept
{
    Note(slot, args);
    try {
        if (scenario_.nullStatus.count(slot)) return IDWStatusPtr();
        const auto failure = scenario_.failures.find(slot);
        if (failure != scenario_.failures.end()) return MakeStatus(failure->second, slot, "failed.");
        return MakeStatus(udw::kOk);
    } catch (...) {
        return IDWStatusPtr();
    }
}

IDWStatusPtr TestWrapper::WriteHidden(const unsigned char* data, unsigned int pageCount, unsigned int firstPage) noexcept
{
    IDWStatusPtr status = Answer("WriteHidden", {Pointer(data), Number(pageCount), Number(firstPage)});
    // A null or failing answer from the scenario stops here and leaves the stored bytes and the
    // unit-write count alone.
    if (!hidden_ || !status || !status->IsOk()) return status;
    return HiddenAnswer(std::move(status), "WriteHidden", udw::kHiddenWriteFailed,
                        [&] { return hidden_->Write(data, pageCount, firstPage); });
}

IDWStatusPtr TestWrapper::ReadHidden(unsigned char* buffer, unsigned int pageCount, unsigned int firstPage) noexcept
{
    IDWStatusPtr status = Answer("ReadHidden", {Pointer(buffer), Number(pageCount), Number(firstPage)});
    // The same gate as in WriteHidden; a call stopped here leaves buffer as it was.
    if (!hidden_ || !status || !status->IsOk()) return status;
    return HiddenAnswer(std::move(status), "ReadHidden", udw::kHiddenReadFailed,
                        [&] { return hidden_->Read(buffer, pageCount, firstPage); });
}

IDWStatusPtr TestWrapper::SetHiddenPassword(unsigned int firstPage, unsigned int pageCount, bool flag) noexcept
{
    IDWStatusPtr status = Answer("SetHiddenPassword", {Number(firstPage), Number(pageCount), Flag(flag)});
    // Only an OK answer unlocks, and it opens the whole store whatever range and flag were given.
    if (hidden_ && status && status->IsOk()) hidden_->Unlock();
    return status;
}

// Only answers: a store that SetHiddenPassword unlocked stays unlocked.
IDWStatusPtr TestWrapper::CleanHiddenPassword(unsigned int firstPage, unsigned int pageCount, bool flag) noexcept
{
    return Answer("CleanHiddenPassword", {Number(firstPage), Number(pageCount), Flag(flag)});
}

int TestWrapper::GetControllerType() noexcept
{
    Note("GetControllerType", {});
    return scenario_.controllerType;
}

IDWStatusPtr TestWrapper::Initialize(const char* driveLetter) noexcept
{
    return Answer("Initialize", {driveLetter ? std::string(driveLetter) : "NULL"});
}

// The list does not depend on the status: a slot the scenario fails still stores one unless
// nullList is set. The pointer is cleared first, so an exception while building leaves the caller
// with null.
IDWStatusPtr TestWrapper::GetDeviceList(IDeviceList** list) noexcept
{
    IDWStatusPtr status = Answer("GetDeviceList", {Pointer(list)});
    if (list == nullptr) return status;
    *list = nullptr;
    if (scenario_.nullList) return status;
    try {
        DeviceList* devices = DeviceList::Create();
        for (const std::string& letters : scenario_.devices) devices->Add(letters);
        *list = devices;
    } catch (...) {
        // no list: the caller sees none
    }
    return status;
}

IDWStatusPtr TestWrapper::SetActiveDevice(char driveLetter) noexcept
{
    IDWStatusPtr status = Answer("SetActiveDevice", {Letter(driveLetter)});
    // A null status counts as success here, so the active letter still changes.
    if (status && !status->IsOk()) return status;
    active_ = driveLetter;
    if (scenario_.hiddenArea.enabled && HiddenAreaPerDevice()) {
        try {
            HiddenAreaOptions options = scenario_.hiddenArea;
            // With the mark "{letter}" and drive G, "/tmp/{letter}.bin" becomes "/tmp/G.bin"; only
            // the first mark is replaced.
            options.file.replace(options.file.find(kLetterMark), std::strlen(kLetterMark), 1, driveLetter);
            // The new store starts with its write count at 0 and its factory lock as the scenario
            // sets it, even when the same letter is chosen again; the bytes persist in the file.
            hidden_.emplace(scenario_.controllerType, options);
        } catch (...) {
            // Without a store the hidden slots only answer, so they cannot reach another device's
            // bytes.
            hidden_.reset();
        }
    }
    return status;
}

char TestWrapper::GetActiveDriveLetter() noexcept
{
    Note("GetActiveDriveLetter", {});
    return active_;
}

// Fills the buffer whatever the status says, provided it has room for 3 chars and letter is not 0.
// For G it writes "G:" and the terminator and sets *length to 2, which leaves the terminator out;
// otherwise both stay untouched. Answer runs first, so the record shows the capacity passed in.
IDWStatusPtr TestWrapper::MountPoint(const char* slot, char letter, char* buffer, unsigned int* length) noexcept
{
    IDWStatusPtr status = Answer(slot, {Pointer(buffer), length ? Number(*length) : "NULL"});
    if (buffer && length && *length >= 3 && letter) {
        buffer[0] = letter;
        buffer[1] = ':';
        buffer[2] = '\0';
        *length = 2;
    }
    return status;
}

IDWStatusPtr TestWrapper::GetPublicMountPoint(char* buffer, unsigned int* length) noexcept
{
    // The first letter of the first listed device, G for "GH" and "IJ". With no devices listed the
    // active letter is used, so both mount points are then the same.
    const char letter = scenario_.devices.empty() ? active_ : scenario_.devices.front().front();
    return MountPoint("GetPublicMountPoint", letter, buffer, length);
}

IDWStatusPtr TestWrapper::GetSecurityMountPoint(char* buffer, unsigned int* length) noexcept
{
    return MountPoint("GetSecurityMountPoint", active_, buffer, length);
}

int TestWrapper::GetMinPasswordLength() noexcept
{
    Note("GetMinPasswordLength", {});
    return 4;
}

int TestWrapper::GetMaxPasswordLength() noexcept
{
    Note("GetMaxPasswordLength", {});
    return 32;
}

// Text and length are recorded as given, "SetPassword(abcd,4)" for instance; the limits 4 and 32
// reported above are not enforced here or in the other password slots.
IDWStatusPtr TestWrapper::SetPassword(const char* password, unsigned int length) noexcept
{
    return Answer("SetPassword", {Text(password, length), Number(length)});
}

IDWStatusPtr TestWrapper::SetMasterPassword(const char* password, unsigned int length) noexcept
{
    return Answer("SetMasterPassword", {Text(password, length), Number(length)});
}

IDWStatusPtr TestWrapper::ChangePassword(const char* oldPassword, unsigned int oldLength, const char* newPassword,
                                         unsigned int newLength) noexcept
{
    return Answer("ChangePassword",
                  {Text(oldPassword, oldLength), Number(oldLength), Text(newPassword, newLength), Number(newLength)});
}

IDWStatusPtr TestWrapper::ChangeMasterPassword(const char* oldPassword, unsigned int oldLength,
                                               const char* newPassword, unsigned int newLength) noexcept
{
    return Answer("ChangeMasterPassword",
                  {Text(oldPassword, oldLength), Number(oldLength), Text(newPassword, newLength), Number(newLength)});
}

IDWStatusPtr TestWrapper::Login(const char* password, unsigned int length) noexcept
{
    return Answer("Login", {Text(password, length), Number(length)});
}

IDWStatusPtr TestWrapper::MPLogin(const char* masterPassword, unsigned int length) noexcept
{
    return Answer("MPLogin", {Text(masterPassword, length), Number(length)});
}

IDWStatusPtr TestWrapper::MPChangeUP(const char* masterPassword, unsigned int masterLength, const char* userPassword,
                                     unsigned int userLength) noexcept
{
    return Answer("MPChangeUP", {Text(masterPassword, masterLength), Number(masterLength),
                                 Text(userPassword, userLength), Number(userLength)});
}

IDWStatusPtr TestWrapper::Logout(bool force) noexcept
{
    return Answer("Logout", {Flag(force)});
}

IDWStatusPtr TestWrapper::DisableSecurePartitionPassword(const char* password, unsigned int length) noexcept
{
    return Answer("DisableSecurePartitionPassword", {Text(password, length), Number(length)});
}

IDWStatusPtr TestWrapper::GetSecurePartitionSize(unsigned int* size) noexcept
{
    IDWStatusPtr status = Answer("GetSecurePartitionSize", {Pointer(size)});
    // Stored even when the status is null or a failure.
    if (size) *size = 1024;
    return status;
}

IDWStatusPtr TestWrapper::ResizeSecurePartition(unsigned int newSecureSize) noexcept
{
    return Answer("ResizeSecurePartition", {Number(newSecureSize)});
}

IDWStatusPtr TestWrapper::ResetToFactoryDefault() noexcept
{
    return Answer("ResetToFactoryDefault", {});
}

IDWStatusPtr TestWrapper::CleanAndSetMasterPassword(const char* password, unsigned int length) noexcept
{
    return Answer("CleanAndSetMasterPassword", {Text(password, length), Number(length)});
}

int TestWrapper::Reserved27() noexcept
{
    Note("Reserved27", {});
    return 0;
}

unsigned short TestWrapper::GetVendorId() noexcept
{
    Note("GetVendorId", {});
    return scenario_.vendorId;
}

unsigned short TestWrapper::GetProductId() noexcept
{
    Note("GetProductId", {});
    return scenario_.productId;
}

// The pointer leads into scenario_, so it must not be used after the wrapper is destroyed; the
// same holds for the three name and version getters below. A zero in "serialBytes" ends the string
// early for a caller that reads up to the terminator.
const char* TestWrapper::GetSerial() noexcept
{
    Note("GetSerial", {});
    return scenario_.serial.c_str();
}

const char* TestWrapper::GetVendorName() noexcept
{
    Note("GetVendorName", {});
    return scenario_.vendor.c_str();
}

const char* TestWrapper::GetProductName() noexcept
{
    Note("GetProductName", {});
    return scenario_.product.c_str();
}

const char* TestWrapper::GetFirmwareVersion() noexcept
{
    Note("GetFirmwareVersion", {});
    return scenario_.firmware.c_str();
}

IDWStatusPtr TestWrapper::SetWriteProtect(unsigned int value) noexcept
{
    IDWStatusPtr status = Answer("SetWriteProtect", {Number(value)});
    // A null status counts as accepted; a failing one keeps the old value.
    if (!status || status->IsOk()) writeProtect_ = value;
    return status;
}

IDWStatusPtr TestWrapper::GetWriteProtect(unsigned int* value) noexcept
{
    IDWStatusPtr status = Answer("GetWriteProtect", {Pointer(value)});
    // Hands out the remembered value whatever the status, so a test can still see what the last
    // accepted SetWriteProtect left.
    if (value) *value = writeProtect_;
    return status;
}

IDWStatusPtr TestWrapper::BurnCdImage(const unsigned char* image, unsigned int imageSize,
                                      const unsigned char* signature, unsigned int signatureSize,
                                      BurnProgressCallback progress, void* context) noexcept
{
    IDWStatusPtr status =
        Answer("BurnCdImage", {Pointer(image), Number(imageSize), Pointer(signature), Number(signatureSize),
                               Pointer(reinterpret_cast<const void*>(progress)), Pointer(context)});
    // The callback runs once, with imageSize as both numbers, even when the scenario fails the
    // slot. If it returns false, kCanceled replaces whichever status was prepared, a null one
    // included.
    if (progress && !progress(imageSize, imageSize, context)) {
        return MakeStatus(udw::kCanceled, "BurnCdImage", "canceled.");
    }
    return status;
}

// Bypasses Answer, so "fail" and "nullStatus" have no effect on it: the status is null on each
// call.
IDWStatusPtr TestWrapper::Reserved37(unsigned int value) noexcept
{
    Note("Reserved37", {Number(value)});
    return IDWStatusPtr();
}

}  // namespace testwrapper

// No exception may cross the C interface, so a bad scenario file or a store that cannot be set up
// gives null, just as createFails does. In the createFails case no wrapper is built, so nothing is
// recorded either.
extern "C" IDeviceWrapper* CreateIDeviceWrapper() noexcept
{
    try {
        testwrapper::Scenario scenario = testwrapper::Scenario::FromEnvironment();
        if (scenario.createFails) return nullptr;
        return new testwrapper::TestWrapper(std::move(scenario));
    } catch (...) {
        return nullptr;
    }
}
