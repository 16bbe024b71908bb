// flock as the C library has it, or failing with ENOLCK while a ScopedFailingFlock lives,
// for tests of what a failed lock wait gives. Link FailingFlock.cpp into the test binary.
#pragma once

namespace testsupport {

class ScopedFailingFlock {
public:
    ScopedFailingFlock();
    ~ScopedFailingFlock();
    ScopedFailingFlock(const ScopedFailingFlock&) = delete;
    ScopedFailingFlock& operator=(const ScopedFailingFlock&) = delete;
};

}  // namespace testsupport
