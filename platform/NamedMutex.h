// A lock shared by every process of the machine, named like a Windows named mutex:
// an exclusive flock on a file in the lock folder. Waiting polls through the clock, and
// waiters take the lock in turn: one that comes while others wait lets them go first, so
// that a holder taking the lock again at once does not starve them (a Windows mutex hands
// itself to the longest waiter).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace platform {

class NamedMutex {
public:
    // kError: the lock file could not be made or opened; kWaitFailed: the wait for it failed.
    enum class Failure { kTimedOut, kWaitFailed, kError };

    // Where a wait is told: a line when the lock is found held and one when the wait ends.
    using WaitLog = std::function<void(const std::string& line)>;

    // Takes the lock, polling until the deadline. The lock folder is created (0700) with
    // any folder missing above it; it and the lock file must be a coordination folder and
    // file (platform/CoordinationFolder.h: no link on the way, no one else may write the
    // folder nor use the file), or the lock fails at once with kError and *error naming
    // them and why.
    static std::optional<NamedMutex> Acquire(const std::filesystem::path& lockDir, std::string_view name,
                                             Clock& clock, std::chrono::milliseconds timeout,
                                             Failure* failure = nullptr, std::string* error = nullptr,
                                             const WaitLog& log = nullptr);

    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};
    static constexpr std::chrono::milliseconds kFirstPoll{1};     // a wait's first poll; each next doubles
    static constexpr std::chrono::milliseconds kPollInterval{50};  // up to this

    NamedMutex(NamedMutex&& other) noexcept;
    NamedMutex& operator=(NamedMutex&& other) noexcept;
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;
    ~NamedMutex();

private:
    explicit NamedMutex(int fd) : fd_(fd) {}
    // The wait for the lock on fd, in turn with the other waiters; false with *failure.
    static bool WaitInTurn(int fd, const std::string& file, Clock& clock, std::chrono::milliseconds timeout,
                           const WaitLog& log, Failure* failure, std::string* error);
    void Unlock() noexcept;

    int fd_ = -1;
};

// A file name for any lock name: letters, digits, '-', '.' and '_' stay, every
// other byte becomes %XX, so that distinct names never share a file.
std::string LockFileName(std::string_view name);

}  // namespace platform
