#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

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

// A waiter marks itself with a shared record lock on the lock file's first byte. Record
// locks of open file descriptions and flock never meet, and both go with the descriptor,
// so a waiter that ends for any reason leaves no mark.
struct flock Mark(short type)
{
    struct flock mark{};
    mark.l_type = type;
    mark.l_whence = SEEK_SET;
    mark.l_start = 0;
    mark.l_len = 1;
    return mark;
}

void MarkWaiting(int fd, bool waiting)
{
    struct flock mark = Mark(waiting ? F_RDLCK : F_UNLCK);
    fcntl(fd, F_OFD_SETLK, &mark);
}

// Another descriptor than fd waits for the lock.
bool OthersWaiting(int fd)
{
    struct flock probe = Mark(F_WRLCK);
    return fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

long long Milliseconds(Clock::TimePoint::duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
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
                                              std::string* error, const WaitLog& log)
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
    if (!WaitInTurn(fd, file, clock, timeout, log, failure, error)) return std::nullopt;
    return held;
}

// First those already waiting get the lock, then this one polls for it with its mark set.
// The holder's command is what a waiter waits for: each waiter takes the lock within a
// poll of its release, before the holder can take it again. Polls start short and double
// up to kPollInterval, so that waiting out another's short command costs about that command,
// not a whole interval per exchange of two busy callers.
bool NamedMutex::WaitInTurn(int fd, const std::string& file, Clock& clock, std::chrono::milliseconds timeout,
                            const WaitLog& log, Failure* failure, std::string* error)
{
    const auto start = clock.Now();
    const auto deadline = start + timeout;
    bool told = false;
    auto poll = kFirstPoll;
    const auto tell = [&](const std::string& line) {
        if (log) log("lock " + file + line);
    };
    const auto end = [&](Failure why, const std::string& text) {
        if (told) tell(": " + text + " after " + std::to_string(Milliseconds(clock.Now() - start)) + " ms");
        if (failure) *failure = why;
        if (error) *error = text;
        return false;
    };
    const auto wait = [&] {
        if (!told) tell(" is held elsewhere: waiting for its turn, up to " +
                        std::to_string(timeout.count()) + " ms");
        told = true;
        if (clock.Now() >= deadline) return false;
        clock.SleepFor(poll);
        poll = std::min(poll * 2, kPollInterval);
        return true;
    };
    while (OthersWaiting(fd)) {
        if (!wait()) return end(Failure::kTimedOut, "timed out waiting for lock " + file);
    }
    for (bool marked = false;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return end(Failure::kWaitFailed, "cannot lock " + file + ": " + std::strerror(errno));
        }
        if (!marked) MarkWaiting(fd, marked = true);
        if (!wait()) return end(Failure::kTimedOut, "timed out waiting for lock " + file);
    }
    MarkWaiting(fd, false);
    if (told) tell(": taken after " + std::to_string(Milliseconds(clock.Now() - start)) + " ms");
    return true;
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
