/*
 * Replaces the C library's flock in the test binary and hands each call to the kernel, unless a
 * process-wide flag makes it fail.
 */
#include "tests/support/FailingFlock.h"

#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<bool> failing{false};

}  // namespace

extern "C" int flock(int fd, int operation)
{
    // Unlocking goes through even then.
    if (failing && (operation & LOCK_UN) == 0) {
        errno = ENOLCK;
        return -1;
    }
    return static_cast<int>(syscall(SYS_flock, fd, operation));
}

namespace testsupport {

ScopedFailingFlock::ScopedFailingFlock() { failing = true; }

ScopedFailingFlock::~ScopedFailingFlock() { failing = false; }

}  // namespace testsupport
