/*
 * Opens a drive in two stages, the wrapper first and the settings library second, and sets ready_
 * only when both stand. Property calls go through the resolved entry table and depend on ready_,
 * while the text getters need only the wrapper. A failure at any stage ends in Close, which copes
 * with a half-built session. Callers therefore open once, use the session and let the destructor
 * release it.
 */
#include "app/DeviceSession.h"

#include <array>
#include <string_view>

#include "app/ControllerType.h"
#include "app/LoaderLog.h"
#include "app/SelectDriveByLetter.h"

namespace tolvane {
namespace {

std::string Copy(const char* text)
{
    return text ? text : "";
}

}  // namespace

DeviceSession::DeviceSession(std::filesystem::path libraryDir) : libraryDir_(std::move(libraryDir)) {}

int DeviceSession::Open(unsigned int productId, char driveLetter)
{
    const std::optional<int> controllerType = ControllerTypeOf(productId);
    if (!controllerType) return 1;
    // An earlier session is closed through its own entries before they are cleared.
    Close();
    if (!OpenWrapper(*controllerType, driveLetter) || !BindHiddenApi()) {
        Close();
        return 1;
    }
    // The settings library is given the raw wrapper pointer, so the wrapper must outlive the
    // release call in Close.
    hiddenApi_.Initialize()(wrapper_.get());
    ready_ = true;
    return 0;
}

bool DeviceSession::OpenWrapper(int controllerType, char driveLetter)
{
    // The drive is selected only on a wrapper that was created and initialised; the && stops at
    // the first failure.
    return CreateAndInitializeWrapper(controllerType) && SelectDriveByLetter(*wrapper_.get(), driveLetter);
}

bool DeviceSession::CreateAndInitializeWrapper(int controllerType)
{
    wrapperLibrary_ = LoadWrapperLibrary(libraryDir_, controllerType);
    if (!wrapperLibrary_) return false;
    wrapper_ = CreateWrapper(*wrapperLibrary_);
    if (!wrapper_) {
        LoaderLog::Append("failed to create device wrapper");
        return false;
    }
    if (IsOk(wrapper_->Initialize(nullptr))) return true;
    LoaderLog::Append("failed to initialize device wrapper");
    return false;
}

bool DeviceSession::BindHiddenApi()
{
    hiddenApiLibrary_ = LoadHiddenApiLibrary(libraryDir_);
    if (!hiddenApiLibrary_) return false;
    if (hiddenApi_.Resolve(*hiddenApiLibrary_)) return true;
    LoaderLog::Append("failed to get symbols from Orv Hidden API dynamic library");
    return false;
}

void DeviceSession::Close()
{
    // Only a session that got as far as Initialize has something to wipe and release; after a
    // failed open the table may be empty, and calling through it would crash.
    if (ready_) {
        hiddenApi_.WipeProperty()(PROP_CLOSE_WIPE);
        hiddenApi_.ReleaseHidenApi()();
        ready_ = false;
    }
    // The entries point into the settings library and the wrapper's code lives in its own library,
    // so both are let go before their libraries are unloaded.
    hiddenApi_.Clear();
    wrapper_.Destroy();
    hiddenApiLibrary_.reset();
    wrapperLibrary_.reset();
}

std::string DeviceSession::GetSerial() const
{
    return wrapper_ ? Copy(wrapper_->GetSerial()) : "";
}

std::string DeviceSession::GetVendorName() const
{
    return wrapper_ ? Copy(wrapper_->GetVendorName()) : "";
}

std::string DeviceSession::GetProductName() const
{
    return wrapper_ ? Copy(wrapper_->GetProductName()) : "";
}

int DeviceSession::SetString(int property, const wchar_t* value)
{
    return ready_ ? hiddenApi_.SetStringProperty()(property, value) : 1;
}

int DeviceSession::EnableOVMS(bool& enabledWritten)
{
    const int enabled = SetString(PROP_OVMS_ENABLED, L"true");
    enabledWritten = enabled == 0;
    // The tag is written only after the enabling write answered 0. If the first answers 0 and the
    // second fails, the second's code is returned with enabledWritten true, which tells the caller
    // that the drive was partly changed.
    return enabled == 0 ? SetString(PROP_OVMS_TAG, L"VNA") : enabled;
}

int DeviceSession::DisableAV()
{
    return SetString(PROP_AV, L"false");
}

int DeviceSession::SetAutoscan(int mode)
{
    if (!ready_) return 1;
    if (mode == 1) return SetString(PROP_FP_AUTOSCAN, L"true");
    if (mode == 0) return SetString(PROP_FP_AUTOSCAN, L"false");
    // Any mode other than 0 and 1 removes the property instead of writing a value.
    return hiddenApi_.WipeProperty()(PROP_FP_AUTOSCAN);
}

int DeviceSession::GetPasswordMode(bool& inUse)
{
    if (!ready_) return 1;
    std::array<wchar_t, 512> value{};
    int size = sizeof(value);
    const int result = hiddenApi_.GetStringProperty()(PROP_PASSWORD_MODE, &size, value.data());
    // An absent property counts as a successful read and leaves inUse as the caller set it; this
    // method only ever sets it to true, so the caller must start it at false.
    if (result == E_HIDDENAPI_PROPERTY_ABSENT) return 0;
    if (result != 0) return result;
    value.back() = L'\0';  // the library's text ends inside the buffer, whatever it wrote
    const std::wstring_view mode(value.data());
    if (mode == L"USER_PASS" || mode == L"MASTER_AND_USER" || mode == L"MASTER_AND_DEFAULT") inUse = true;
    return 0;
}

}  // namespace tolvane
