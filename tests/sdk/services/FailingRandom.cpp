/*
 * Defines getrandom for the test program: each call is counted, then passed to the kernel, or
 * failed with EIO once a live ScopedFailingRandom has used up its allowance. It goes through
 * syscall because calling getrandom by name would come back here.
 */
#include "tests/sdk/services/FailingRandom.h"

#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<bool> armed{false};
std::atomic<unsigned> succeeding{0};
std::atomic<unsigned> calls{0};

// Takes one call off what may still succeed; false once none may.
bool MaySucceed()
{
    unsigned left = succeeding.load();
    // A lost race reloads left, so two threads can't spend the same permit.
    while (left != 0 && !succeeding.compare_exchange_weak(left, left - 1)) {
    }
    return left != 0;
}

}  // namespace

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags)
{
    ++calls;
    if (armed && !MaySucceed()) {
        errno = EIO;
        return -1;
    }
    return syscall(SYS_getrandom, buffer, length, flags);
}

namespace servicestest {

ScopedFailingRandom::ScopedFailingRandom(unsigned succeedingCalls)
{
    // Set before armed, so no call is judged by an old allowance.
    succeeding = succeedingCalls;
    armed = true;
}

ScopedFailingRandom::~ScopedFailingRandom() { armed = false; }

unsigned RandomCalls() { return calls; }

}  // namespace servicestest
