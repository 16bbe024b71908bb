#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/CoordinationFolder.h"

namespace platform {
namespace {

bool IsPlain(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

// The lock folder, made when missing; no descriptor when it is not a coordination folder
// (platform/CoordinationFolder.h), with *error naming it and why.
emulated::UniqueFd OpenLockDir(const std::filesystem::path& dir, std::string* error)
{
    std::string why;
    auto folder = OpenCoordinationFolder(dir, &why);
    if (!folder) {
        if (error) *error = "lock folder " + dir.string() + " is refused: " + why;
        return emulated::UniqueFd();
    }
    return std::move(*folder);
}

// The lock file of this name in the open lock folder, made when missing, as a descriptor
// of its own; -1 when it is not its owner's alone, with *error naming it and why.
int OpenLockFile(int dirFd, const std::filesystem::path& dir, const std::string& file, std::string* error)
{
    std::string why;
    const auto opened = OpenCoordinationFile(dirFd, file, MissingFile::kMake, &why);
    const int fd = opened ? fcntl(opened->Descriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    if (opened && fd < 0) why = std::string("cannot be kept open: ") + std::strerror(errno);
    if (fd < 0 && error) *error = "lock file " + (dir / file).string() + " " + why;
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
    const emulated::UniqueFd dirFd = OpenLockDir(lockDir, error);
    if (!dirFd) return fail(Failure::kError);
    const std::string file = LockFileName(name);
    const int fd = OpenLockFile(dirFd.Get(), lockDir, file, error);
    if (fd < 0) return fail(Failure::kError);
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
