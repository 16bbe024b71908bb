#include "platform/Library.h"

#include <dlfcn.h>

namespace platform {

std::optional<Library> Library::Open(const std::filesystem::path& folder, const std::string& fileName,
                                     std::string* error)
{
    const auto fail = [&](const std::string& why) -> std::optional<Library> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (!folder.is_absolute()) return fail("library folder is not absolute: " + folder.string());
    if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." || fileName == "..")
        return fail("not a library file name: " + fileName);
    auto path = folder / fileName;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return fail(why ? why : "cannot load " + path.string());
    }
    return Library(handle, std::move(path));
}

Library::Library(Library&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_))
{
    other.handle_ = nullptr;
}

Library& Library::operator=(Library&& other) noexcept
{
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = nullptr;
    }
    return *this;
}

Library::~Library()
{
    Close();
}

void* Library::Symbol(const char* name) const
{
    return handle_ ? dlsym(handle_, name) : nullptr;
}

bool Library::Close()
{
    if (handle_ == nullptr) return true;
    const bool ok = dlclose(handle_) == 0;
    handle_ = nullptr;
    return ok;
}

bool IsLibraryLoaded(const std::filesystem::path& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

}  // namespace platform
