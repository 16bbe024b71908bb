#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/TrustedFolder.h"

namespace platform {
namespace {

bool IsPlain(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

// Opens the lock folder (creating it when missing) through the trusted walk: in a folder that
// another user may change, the lock file could be removed and a second holder take a new one.
std::optional<emulated::UniqueFd> OpenLockDir(const std::filesystem::path& dir, std::string* error)
{
    std::error_code ec;
    std::filesystem::path whole = std::filesystem::absolute(dir, ec).lexically_normal();
    if (!whole.has_filename()) whole = whole.parent_path();
    std::string why;
    bool missing = false;
    std::optional<emulated::UniqueFd> opened = OpenTrustedFolder(whole, &why, &missing);
    if (!opened && missing) {
        const std::optional<emulated::UniqueFd> parent = OpenTrustedFolder(whole.parent_path(), &why);
        if (parent && mkdirat(parent->Get(), whole.filename().c_str(), 0700) != 0 && errno != EEXIST) {
            why = std::string("cannot be created: ") + std::strerror(errno);
        } else if (parent) {
            opened = OpenTrustedFolder(whole, &why);
        }
    }
    if (!opened && error) *error = "cannot use lock folder " + dir.string() + ": " + why;
    return opened;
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
    const std::optional<emulated::UniqueFd> dirFd = OpenLockDir(lockDir, error);
    if (!dirFd) return fail(Failure::kError);
    const std::string file = LockFileName(name);
    const int fd = openat(dirFd->Get(), file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int openErrno = errno;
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
