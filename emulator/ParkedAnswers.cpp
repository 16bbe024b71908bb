/*
 * Holds back an answer until it is released or one of the processes or connections involved goes
 * away. Mark notes the fault, Claim turns the note into a Park for the asking process, and Hold
 * then blocks on it, while Await blocks until such a park exists. Sleepers are woken through
 * eventfds, so one poll covers wakes, sockets and processes. Await and Hold take the lock
 * themselves and must be called without it; the other methods touch the same lists without
 * locking, so their caller must hold it.
 */
#include "emulator/ParkedAnswers.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

namespace emulator {
namespace {

using platform::emulated::UniqueFd;

// A descriptor that turns readable when the process ends; an invalid one when it has ended.
UniqueFd WatchProcess(pid_t pid)
{
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

}  // namespace

bool ParkedAnswers::Mark(const Fault& fault)
{
    if (fault.kind != kPark) return false;
    // There is room for one mark only: a second before the next Claim replaces the first.
    marked_ = fault.serial;
    pending_ = true;
    return true;
}

std::shared_ptr<ParkedAnswers::Park> ParkedAnswers::Claim(pid_t pid)
{
    for (const auto& park : parks_) {
        // Runs on every call, even with nothing to claim: it tells each park of another process
        // that pid has turned up. The insert succeeds only the first time, so a process wakes a
        // park once and Hold then starts to watch it.
        if (park->pid != pid && park->others.insert(pid).second) Wake(*park);
    }
    if (!pending_) return nullptr;
    pending_ = false;
    auto park = std::make_shared<Park>();
    park->serial = marked_;
    park->pid = pid;
    park->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    parks_.push_back(park);
    const std::uint64_t one = 1;
    for (const int fd : awaiting_) {
        [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
    }
    return park;
}

bool ParkedAnswers::Holds(const std::string& serial) const
{
    // A released park stays in the list until its Hold returns, so it has to be passed over here.
    return std::any_of(parks_.begin(), parks_.end(),
                       [&](const auto& park) { return !park->released && park->serial == serial; });
}

bool ParkedAnswers::Await(std::mutex& lock, const std::string& serial, pid_t pid, int fd)
{
    const UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    const UniqueFd process = WatchProcess(pid);
    {
        std::lock_guard guard(lock);
        if (Holds(serial)) return true;
        if (!process || !wake) return false;
        // Registered under the same lock as the check above; a park claimed between the two would
        // otherwise go unnoticed.
        awaiting_.push_back(wake.Get());
    }
    bool parked = false;
    for (;;) {
        std::vector<pollfd> fds = {{fd, POLLRDHUP, 0}, {wake.Get(), POLLIN, 0}, {process.Get(), POLLIN, 0}};
        // An interrupted poll falls through with all revents still 0, which leads to one more
        // check and another round.
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
        std::uint64_t drained = 0;
        if (fds[1].revents & POLLIN) {
            [[maybe_unused]] const ssize_t n = ::read(wake.Get(), &drained, sizeof drained);
        }
        std::lock_guard guard(lock);
        parked = Holds(serial);
        if (parked || fds[0].revents != 0 || fds[2].revents != 0) break;
    }
    std::lock_guard guard(lock);
    // Must happen before the eventfd closes on return, or Claim would write to a descriptor number
    // that is closed or reused.
    std::erase(awaiting_, wake.Get());
    return parked;
}

unsigned ParkedAnswers::Release(const std::string& serial)
{
    unsigned released = 0;
    for (const auto& park : parks_) {
        // An empty serial matches every park. Those already released are skipped, so the result
        // counts only the ones let go by this call.
        if (park->released || (!serial.empty() && park->serial != serial)) continue;
        park->released = true;
        Wake(*park);
        ++released;
    }
    return released;
}

void ParkedAnswers::Wake(const Park& park)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(park.wake.Get(), &one, sizeof one);  // full: a wake is pending
}

void ParkedAnswers::Hold(std::mutex& lock, const std::shared_ptr<Park>& park, int fd)
{
    std::map<pid_t, UniqueFd> watched;
    for (bool ended = false; !ended;) {
        {
            // The lock covers only the look at the park and is dropped before the poll, so that
            // Release and Claim can run while this thread sleeps.
            std::lock_guard guard(lock);
            if (park->released) break;
            for (const pid_t other : park->others) {
                // Each process is opened once and its descriptor kept across rounds, so a wake
                // adds only the newcomers.
                if (watched.count(other)) continue;
                UniqueFd process = WatchProcess(other);
                ended = ended || !process;  // gone before it could be watched
                watched.emplace(other, std::move(process));
            }
        }
        if (ended) break;
        std::vector<pollfd> fds = {{fd, POLLRDHUP, 0}, {park->wake.Get(), POLLIN, 0}};
        for (const auto& [pid, process] : watched) fds.push_back({process.Get(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        std::uint64_t drained = 0;
        if (fds[1].revents & POLLIN) {
            [[maybe_unused]] const ssize_t n = ::read(park->wake.Get(), &drained, sizeof drained);
        }
        // From index 2 on, the entries are the watched processes. A wake alone does not end the
        // hold; it leads back to the check of released and others.
        ended = fds[0].revents != 0 ||
                std::any_of(fds.begin() + 2, fds.end(), [](const pollfd& p) { return p.revents != 0; });
    }
    std::lock_guard guard(lock);
    // Reached however the hold ends, so the park no longer counts in Holds or Release.
    std::erase(parks_, park);
}

}  // namespace emulator
