// One operation on one drive: the family's wrapper library loaded, a wrapper created,
// initialised and set to the drive, and the hidden-area settings library bound to it.
// Whatever an open loaded or created is released exactly once, in this order: the
// settings library lets go of the wrapper, the wrapper is destroyed, the settings
// library is unloaded, then the wrapper library.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/HiddenApiTable.h"
#include "app/WrapperLoader.h"
#include "platform/Library.h"

namespace tolvane {

class DeviceSession {
public:
    // Libraries are loaded only from libraryDir (absolute).
    explicit DeviceSession(std::filesystem::path libraryDir);
    ~DeviceSession() { Close(); }
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // 0 when the session is ready, 1 on any failure (the session is then empty).
    int Open(unsigned int productId, char driveLetter);
    // Wipes property 204 of a ready session and releases everything; nothing on an empty one.
    void Close();
    bool IsReady() const { return ready_; }

    // Copies of the active device's texts; empty for a null text. On a ready session only.
    std::string GetSerial() const;
    std::string GetVendorName() const;
    std::string GetProductName() const;

    // Property steps; each returns 1 without any call when the session is not ready.
    // enabledWritten: the first of the two writes answered 0, whatever the second did.
    int EnableOVMS(bool& enabledWritten);
    int DisableAV();
    int SetAutoscan(int mode);
    // Reads property 2: inUse for "USER_PASS", "MASTER_AND_USER", "MASTER_AND_DEFAULT".
    // 0 when read or absent, else the library's result.
    int GetPasswordMode(bool& inUse);

private:
    bool OpenWrapper(int controllerType, char driveLetter);
    bool CreateAndInitializeWrapper(int controllerType);
    bool BindHiddenApi();
    int SetString(int property, const wchar_t* value);

    const std::filesystem::path libraryDir_;
    std::optional<platform::Library> wrapperLibrary_;
    WrapperHandle wrapper_;
    std::optional<platform::Library> hiddenApiLibrary_;
    HiddenApiTable hiddenApi_;
    bool ready_ = false;
};

}  // namespace tolvane
