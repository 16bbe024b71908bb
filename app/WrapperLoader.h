// Loading the wrapper and settings libraries of a device session, by absolute path
// from the library folder only, and creating and destroying a wrapper through the
// exports of the library that made it. Every failure is written to the LoaderLog.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "frame/IDeviceWrapper.h"
#include "platform/Library.h"

namespace tolvane {

// The library folder/fileName; logs "Failed to load library: <path>" when it does not load,
// and then the reason when the library was refused as open to change by others.
std::optional<platform::Library> LoadDynamicLibrary(const std::filesystem::path& folder, const std::string& fileName);
// The wrapper library of a family code.
std::optional<platform::Library> LoadWrapperLibrary(const std::filesystem::path& folder, int controllerType);
// The hidden-area settings library, "libOrvHiddenApi.so".
std::optional<platform::Library> LoadHiddenApiLibrary(const std::filesystem::path& folder);

// A wrapper with the DestroyIDeviceWrapper of its own library; destroys it when it goes.
// The library must stay loaded while a handle holds a wrapper.
class WrapperHandle {
public:
    WrapperHandle() = default;
    WrapperHandle(IDeviceWrapper* wrapper, DestroyIDeviceWrapperFn destroy) : wrapper_(wrapper), destroy_(destroy) {}
    WrapperHandle(WrapperHandle&& other) noexcept;
    WrapperHandle& operator=(WrapperHandle&& other) noexcept;
    WrapperHandle(const WrapperHandle&) = delete;
    WrapperHandle& operator=(const WrapperHandle&) = delete;
    ~WrapperHandle() { Destroy(); }

    IDeviceWrapper* get() const { return wrapper_; }
    IDeviceWrapper* operator->() const { return wrapper_; }
    explicit operator bool() const { return wrapper_ != nullptr; }
    void Destroy();

private:
    IDeviceWrapper* wrapper_ = nullptr;
    DestroyIDeviceWrapperFn destroy_ = nullptr;
};

// Resolves both CreateIDeviceWrapper and DestroyIDeviceWrapper before anything is
// created, so that a wrapper is only ever made where it can be destroyed again. Each
// missing export is logged, and then nothing is created.
WrapperHandle CreateWrapper(const platform::Library& library);

}  // namespace tolvane
