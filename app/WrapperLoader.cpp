/*
 * Opens wrapper libraries and creates the wrapper object inside them. Failures are written to
 * LoaderLog and returned as an empty optional or an empty handle. A WrapperHandle pairs the object
 * with the destroy function of its own library and can be moved.
 */
#include "app/WrapperLoader.h"

#include "app/ControllerType.h"
#include "app/LoaderLog.h"

namespace tolvane {

std::optional<platform::Library> LoadDynamicLibrary(const std::filesystem::path& folder, const std::string& fileName)
{
    std::string why;
    bool refused = false;
    auto library = platform::Library::Open(folder, fileName, &why, &refused);
    if (!library) {
        LoaderLog::Append("Failed to load library: " + (folder / fileName).string());
        // The reason is logged only for a refused library; other failures leave just the path
        // line.
        if (refused) LoaderLog::Append(why);
    }
    return library;
}

std::optional<platform::Library> LoadWrapperLibrary(const std::filesystem::path& folder, int controllerType)
{
    return LoadDynamicLibrary(folder, LibraryFileName(WrapperLibraryName(controllerType)));
}

std::optional<platform::Library> LoadHiddenApiLibrary(const std::filesystem::path& folder)
{
    return LoadDynamicLibrary(folder, LibraryFileName("OrvHiddenApi"));
}

WrapperHandle::WrapperHandle(WrapperHandle&& other) noexcept : wrapper_(other.wrapper_), destroy_(other.destroy_)
{
    // Leaves one owner, so the wrapper is destroyed once.
    other.wrapper_ = nullptr;
}

WrapperHandle& WrapperHandle::operator=(WrapperHandle&& other) noexcept
{
    // Without this test a self-move would destroy the wrapper it is meant to keep.
    if (this != &other) {
        Destroy();
        wrapper_ = other.wrapper_;
        destroy_ = other.destroy_;
        other.wrapper_ = nullptr;
    }
    return *this;
}

void WrapperHandle::Destroy()
{
    if (wrapper_ == nullptr) return;
    destroy_(wrapper_);
    wrapper_ = nullptr;
}

WrapperHandle CreateWrapper(const platform::Library& library)
{
    // Both symbols are looked up before either is judged, so a library lacking both gets two log
    // lines.
    const auto create = reinterpret_cast<CreateIDeviceWrapperFn>(library.Symbol("CreateIDeviceWrapper"));
    const auto destroy = reinterpret_cast<DestroyIDeviceWrapperFn>(library.Symbol("DestroyIDeviceWrapper"));
    if (create == nullptr) LoaderLog::Append("failed to get CreateIDeviceWrapper symbol");
    if (destroy == nullptr) LoaderLog::Append("failed to get DestroyIDeviceWrapper symbol");
    if (create == nullptr || destroy == nullptr) return {};
    // The destroy pointer leads into the library's code, so the library must stay loaded until the
    // handle has destroyed its wrapper.
    return WrapperHandle(create(), destroy);
}

}  // namespace tolvane
