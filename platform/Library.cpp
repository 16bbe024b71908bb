#include "platform/Library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/FileTrust.h"

namespace platform {
namespace {

// Why what is at path (taken through links) is not to be trusted with the program's
// rights, as words that follow its name; nothing when it may be.
std::optional<std::string> Distrust(const std::filesystem::path& path, bool folder)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::string("cannot be examined: ") + std::strerror(errno);
    if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) {
        return folder ? "is not a directory" : "is not a regular file";
    }
    if (!IsTrustedOwner(info.st_uid)) {
        return "is owned by uid " + std::to_string(info.st_uid) + ", neither root nor the running user";
    }
    if (OthersMayWrite(info.st_mode)) return "is writable by group or others";
    return std::nullopt;
}

// Why the library at folder/fileName is refused before the loader sees it: the folder, the
// library's file and, where the name is a link, the folder that file lies in, must each be
// changeable by root and the running user only.
std::optional<std::string> Refusal(const std::filesystem::path& folder, const std::filesystem::path& library)
{
    if (auto why = Distrust(folder, true)) return "library folder " + folder.string() + " " + *why;
    if (auto why = Distrust(library, false)) return "library " + library.string() + " " + *why;
    std::error_code ec;
    const auto realFolder = std::filesystem::canonical(library, ec).parent_path();
    if (ec) return "library " + library.string() + " cannot be resolved: " + ec.message();
    if (auto why = Distrust(realFolder, true)) return "library folder " + realFolder.string() + " " + *why;
    return std::nullopt;
}

}  // namespace

std::optional<Library> Library::Open(const std::filesystem::path& folder, const std::string& fileName,
                                     std::string* error, bool* refused)
{
    if (refused) *refused = false;
    const auto fail = [&](const std::string& why) -> std::optional<Library> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (!folder.is_absolute()) return fail("library folder is not absolute: " + folder.string());
    if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." || fileName == "..")
        return fail("not a library file name: " + fileName);
    auto path = folder / fileName;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return fail(path.string() + ": " + std::strerror(errno));
    if (const auto refusal = Refusal(folder, path)) {
        if (refused) *refused = true;
        return fail(*refusal);
    }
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
    // The loader opens the file even only to look, which waits for ever on a FIFO; a path
    // that holds something other than a regular file is no library it loaded.
    std::error_code ec;
    const auto type = std::filesystem::status(path, ec).type();
    if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::not_found) return false;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

}  // namespace platform
