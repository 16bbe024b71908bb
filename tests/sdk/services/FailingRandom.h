// The kernel's random source as the services tests see it: getrandom itself, or, while a
// ScopedFailingRandom lives, a source that fails. The test program defines getrandom, so
// every caller in it (the platform's secure source included) comes here.
#pragma once

namespace servicestest {

class ScopedFailingRandom {
public:
    ScopedFailingRandom();
    ~ScopedFailingRandom();
    ScopedFailingRandom(const ScopedFailingRandom&) = delete;
    ScopedFailingRandom& operator=(const ScopedFailingRandom&) = delete;
};

}  // namespace servicestest
