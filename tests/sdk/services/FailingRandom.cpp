#include "tests/sdk/services/FailingRandom.h"

#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<bool> failing{false};

}  // namespace

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags)
{
    if (failing) {
        errno = EIO;
        return -1;
    }
    return syscall(SYS_getrandom, buffer, length, flags);
}

namespace servicestest {

ScopedFailingRandom::ScopedFailingRandom() { failing = true; }

ScopedFailingRandom::~ScopedFailingRandom() { failing = false; }

}  // namespace servicestest
