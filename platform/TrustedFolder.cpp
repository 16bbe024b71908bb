#include "platform/TrustedFolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/FileTrust.h"

namespace platform {
namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::optional<emulated::UniqueFd> RefuseFolder(std::string* why, const std::string& text)
{
    if (why) *why = text;
    return std::nullopt;
}

// Why name under parent could not be opened as a folder, without following a link.
std::string WhyNotOpened(int parent, const std::string& name, int error)
{
    struct stat info {};
    if (fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) return "is a symbolic link";
        if (!S_ISDIR(info.st_mode)) return "is not a directory";
    }
    return std::string("cannot be opened: ") + std::strerror(error);
}

// Why the open folder is not trusted, as words that follow its name; nothing when it is.
std::optional<std::string> FolderDistrust(int fd)
{
    struct stat info {};
    if (fstat(fd, &info) != 0) return std::string("cannot be examined: ") + std::strerror(errno);
    if (IsTrustedFolder(info.st_uid, info.st_mode)) return std::nullopt;
    if (!IsTrustedOwner(info.st_uid)) {
        return "is owned by uid " + std::to_string(info.st_uid) + ", neither root nor the running user";
    }
    return std::string("is writable by group or others");
}

}  // namespace

bool IsTrustedFolder(unsigned owner, unsigned mode)
{
    if (owner == 0 && (mode & S_ISVTX) != 0) return true;
    return IsTrustedOwner(owner) && !OthersMayWrite(mode);
}

std::optional<emulated::UniqueFd> OpenTrustedFolder(const std::filesystem::path& folder, std::string* why,
                                                    bool* missing)
{
    if (missing) *missing = false;
    if (!folder.is_absolute()) return RefuseFolder(why, "folder " + folder.string() + " is not absolute");
    std::filesystem::path reached = "/";
    emulated::UniqueFd at(open("/", kFolderFlags));
    if (!at) return RefuseFolder(why, std::string("folder / cannot be opened: ") + std::strerror(errno));
    if (const auto distrust = FolderDistrust(at.Get())) return RefuseFolder(why, "folder / " + *distrust);
    // lexically_normal leaves no "." and no "..", which a walk down from "/" needs.
    for (const auto& part : folder.lexically_normal().relative_path()) {
        if (part.empty()) continue;  // the trailing separator of "/a/b/"
        const std::string name = part.string();
        reached /= part;
        emulated::UniqueFd next(openat(at.Get(), name.c_str(), kFolderFlags));
        if (!next) {
            const int error = errno;
            if (missing) *missing = error == ENOENT;
            return RefuseFolder(why, "folder " + reached.string() + " " + WhyNotOpened(at.Get(), name, error));
        }
        if (const auto distrust = FolderDistrust(next.Get())) return RefuseFolder(why, "folder " + reached.string() + " " + *distrust);
        at = std::move(next);
    }
    return at;
}

}  // namespace platform
