#include "platform/Library.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/TrustedFile.h"

namespace platform {
namespace {

std::string DescriptorName(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// Whether a loaded library still carries the name of this descriptor.
bool StillNamed(int fd)
{
    void* handle = dlopen(DescriptorName(fd).c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

// The loader hands out a library it already knows by name without opening anything, so a
// descriptor whose name "/proc/self/fd/N" a loaded library may still carry (another holder
// keeps it loaded) is kept open: were its number given to the next library, that one's
// load would return the old library instead.
class ParkedDescriptors {
public:
    static void Release(emulated::UniqueFd fd)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        parked_.push_back(std::move(fd));
        std::erase_if(parked_, [](const emulated::UniqueFd& f) { return !StillNamed(f.Get()); });
    }

private:
    static inline std::mutex mutex_;
    static inline std::vector<emulated::UniqueFd> parked_;
};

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
    std::string why;
    bool missing = false;
    auto file = OpenTrustedFile(path, FileKind::kAnchor, &why, &missing);
    if (!file) {
        if (refused) *refused = !missing;
        return fail("library " + path.string() + " " + why);
    }
    // What loads is the file checked, by its descriptor, whatever its path names by now.
    emulated::UniqueFd fd(fcntl(file->Descriptor(), F_DUPFD_CLOEXEC, 0));
    if (!fd) return fail("library " + path.string() + " cannot be kept open: " + std::strerror(errno));
    void* handle = dlopen(DescriptorName(fd.Get()).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* loader = dlerror();
        return fail("library " + path.string() + " cannot be loaded: " + (loader ? loader : "unknown error"));
    }
    return Library(handle, std::move(fd), std::move(path));
}

Library::Library(Library&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), fd_(std::move(other.fd_)), path_(std::move(other.path_))
{
}

Library& Library::operator=(Library&& other) noexcept
{
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
        fd_ = std::move(other.fd_);
        path_ = std::move(other.path_);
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
    ParkedDescriptors::Release(std::move(fd_));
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
