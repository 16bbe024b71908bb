#include "platform/TrustedFolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/FileTrust.h"

namespace platform {
namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Nothing, with why and errno set.
std::optional<emulated::UniqueFd> RefuseFolder(std::string* why, const std::string& text, int error = EACCES)
{
    if (why) *why = text;
    errno = error;
    return std::nullopt;
}

// Why name under parent could not be opened as a folder, without following a link; *error
// is set to the errno that tells it.
std::string WhyNotOpened(int parent, const std::string& name, int* error)
{
    struct stat info {};
    if (fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) {
            *error = ELOOP;
            return "is a symbolic link";
        }
        if (!S_ISDIR(info.st_mode)) {
            *error = ENOTDIR;
            return "is not a directory";
        }
    }
    return std::string("cannot be opened: ") + std::strerror(*error);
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

// The folder of this name under parent, made first when missing and asked to.
emulated::UniqueFd OpenStep(int parent, const std::string& name, MissingFolders missingFolders)
{
    emulated::UniqueFd next(openat(parent, name.c_str(), kFolderFlags));
    if (next || errno != ENOENT || missingFolders != MissingFolders::kMake) return next;
    if (mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return next;
    return emulated::UniqueFd(openat(parent, name.c_str(), kFolderFlags));
}

}  // namespace

bool IsTrustedFolder(unsigned owner, unsigned mode)
{
    if (owner == 0 && (mode & S_ISVTX) != 0) return true;
    return IsTrustedOwner(owner) && !OthersMayWrite(mode);
}

std::optional<emulated::UniqueFd> OpenTrustedFolder(const std::filesystem::path& folder, std::string* why,
                                                    bool* missing, MissingFolders missingFolders)
{
    if (missing) *missing = false;
    if (!folder.is_absolute()) return RefuseFolder(why, "folder " + folder.string() + " is not absolute", EINVAL);
    std::filesystem::path reached = "/";
    emulated::UniqueFd at(open("/", kFolderFlags));
    if (!at) return RefuseFolder(why, std::string("folder / cannot be opened: ") + std::strerror(errno), errno);
    if (const auto distrust = FolderDistrust(at.Get())) return RefuseFolder(why, "folder / " + *distrust);
    // lexically_normal leaves no "." and no "..", which a walk down from "/" needs.
    for (const auto& part : folder.lexically_normal().relative_path()) {
        if (part.empty()) continue;  // the trailing separator of "/a/b/"
        const std::string name = part.string();
        reached /= part;
        emulated::UniqueFd next = OpenStep(at.Get(), name, missingFolders);
        if (!next) {
            int error = errno;
            if (missing) *missing = error == ENOENT;
            const std::string text = "folder " + reached.string() + " " + WhyNotOpened(at.Get(), name, &error);
            return RefuseFolder(why, text, error);
        }
        if (const auto distrust = FolderDistrust(next.Get())) return RefuseFolder(why, "folder " + reached.string() + " " + *distrust);
        at = std::move(next);
    }
    return at;
}

}  // namespace platform
