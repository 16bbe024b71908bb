// The kernel's random source as the services tests see it: getrandom itself, or, while a
// ScopedFailingRandom lives, a source that fails. The test program defines getrandom, so
// every caller in it (the platform's secure source included) comes here.
#pragma once

namespace servicestest {

class ScopedFailingRandom {
public:
    // The first `succeeding` calls still get their bytes; every later one fails.
    explicit ScopedFailingRandom(unsigned succeeding = 0);
    ~ScopedFailingRandom();
    ScopedFailingRandom(const ScopedFailingRandom&) = delete;
    ScopedFailingRandom& operator=(const ScopedFailingRandom&) = delete;
};

// The calls the source has had in this process.
unsigned RandomCalls();

}  // namespace servicestest
