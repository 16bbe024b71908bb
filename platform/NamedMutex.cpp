#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

bool IsPlain(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

// Opens (creating when missing) the lock folder without following a link at its last step.
int OpenLockDir(const std::filesystem::path& dir, std::string* error)
{
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(dir, ec))) {
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            if (error) *error = "cannot create lock folder " + dir.string() + ": " + std::strerror(errno);
            return -1;
        }
    }
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && error) *error = "cannot open lock folder " + dir.string() + ": " + std::strerror(errno);
    return fd;
}

}  // namespace

std::string LockFileName(std::string_view name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : name) {
        if (IsPlain(c) && !(out.empty() && c == '.')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out.empty() ? "%" : out;
}

std::optional<NamedMutex> NamedMutex::Acquire(const std::filesystem::path& lockDir, std::string_view name,
                                              Clock& clock, std::chrono::milliseconds timeout, Failure* failure,
                                              std::string* error)
{
    const auto fail = [&](Failure why) -> std::optional<NamedMutex> {
        if (failure) *failure = why;
        return std::nullopt;
    };
    const int dirFd = OpenLockDir(lockDir, error);
    if (dirFd < 0) return fail(Failure::kError);
    const std::string file = LockFileName(name);
    const int fd = openat(dirFd, file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int openErrno = errno;
    close(dirFd);
    if (fd < 0) {
        if (error) *error = "cannot open lock file " + file + ": " + std::strerror(openErrno);
        return fail(Failure::kError);
    }
    NamedMutex held(fd);
    const auto deadline = clock.Now() + timeout;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return held;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            if (error) *error = "cannot lock " + file + ": " + std::strerror(errno);
            return fail(Failure::kWaitFailed);
        }
        if (clock.Now() >= deadline) {
            if (error) *error = "timed out waiting for lock " + file;
            return fail(Failure::kTimedOut);
        }
        clock.SleepFor(kPollInterval);
    }
}

NamedMutex::NamedMutex(NamedMutex&& other) noexcept : fd_(other.fd_)
{
    other.fd_ = -1;
}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept
{
    if (this != &other) {
        Unlock();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

NamedMutex::~NamedMutex()
{
    Unlock();
}

void NamedMutex::Unlock() noexcept
{
    if (fd_ < 0) return;
    flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
}

}  // namespace platform
