#include "platform/ReplacingFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/SecureRandom.h"

namespace platform {
namespace {

constexpr int kNameTries = 16;

// 128 random bits in hexadecimal, or nothing when the source fails.
std::string RandomSuffix()
{
    std::uint8_t bytes[16];
    if (!SecureRandom(bytes, sizeof bytes)) return {};
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

}  // namespace

ReplacingFile::~ReplacingFile()
{
    file_.reset();
    if (!committed_ && !temporary_.empty()) unlinkat(folder_, temporary_.c_str(), 0);
}

bool ReplacingFile::Open()
{
    // The target itself, never what a link there leads to: a link is replaced by a file of
    // this user's with an ordinary create's mode.
    struct stat found{};
    const bool exists = fstatat(folder_, target_.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return false;
    const bool takesOver = exists && !S_ISLNK(found.st_mode);
    if (takesOver && !S_ISREG(found.st_mode)) {  // a folder or device no file can be renamed over
        errno = EISDIR;
        return false;
    }
    for (int tries = 0; tries < kNameTries; ++tries) {
        const std::string suffix = RandomSuffix();
        if (suffix.empty()) return false;
        if (!OpenAs(target_ + "." + suffix, 0666)) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (takesOver && !TakeOver(found)) {
            file_.reset();
            return false;
        }
        return true;
    }
    return false;
}

bool ReplacingFile::TakeOver(const struct stat& existing)
{
    const int fd = fileno(file_.get());
    // Where this user may not give the file away, it keeps the group at least where it may.
    if (fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        [[maybe_unused]] const int ignored = fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
    }
    return fchmod(fd, existing.st_mode & 0777) == 0;
}

bool ReplacingFile::OpenAs(const std::string& temporaryName, mode_t mode)
{
    const int fd = openat(folder_, temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    temporary_ = temporaryName;
    file_.reset(fdopen(fd, "wb"));
    if (!file_) close(fd);
    return file_ != nullptr;
}

bool ReplacingFile::Write(const void* data, std::size_t size)
{
    return file_ && std::fwrite(data, 1, size, file_.get()) == size;
}

bool ReplacingFile::Commit()
{
    if (!file_) return false;
    const bool flushed = std::fflush(file_.get()) == 0 && fsync(fileno(file_.get())) == 0;
    const bool closed = std::fclose(file_.release()) == 0;
    if (!flushed || !closed) return false;
    committed_ = renameat(folder_, temporary_.c_str(), folder_, target_.c_str()) == 0;
    return committed_;
}

}  // namespace platform
