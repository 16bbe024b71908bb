// A wrapper's turn on its active drive among the processes of the machine: a named mutex
// per drive serial in the settings' lock folder, held across one whole operation. A burn,
// a password change or a login is a procedure of several commands on the drive's one key
// exchange and lock state, each command under its own transport lock: another process's
// procedure between two of them breaks both. An operation run from inside another keeps the
// turn it has. No folder: no turn (tests of one process over fakes). Used under the
// wrapper's own lock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "platform/NamedMutex.h"

namespace family {

class DriveTurn {
public:
    DriveTurn() = default;
    // prefix starts the family's log lines ("VE5104"); the wait runs on the clock (real time:
    // the holder is another process).
    DriveTurn(std::filesystem::path lockDir, std::string prefix, platform::Clock& clock = platform::SystemClock())
        : lockDir_(std::move(lockDir)), prefix_(std::move(prefix)), clock_(&clock)
    {
    }

    // Takes the drive's turn (by its serial; none for an empty one) unless this wrapper holds
    // it already; a wait is told in the library's log. False with *line when another process
    // kept the drive past the wait or the lock cannot be had. Each true is matched by a Leave.
    bool Enter(const std::string& serial, std::string* line);
    void Leave();

private:
    std::filesystem::path lockDir_;
    std::string prefix_;
    platform::Clock* clock_ = &platform::SystemClock();
    unsigned depth_ = 0;
    std::optional<platform::NamedMutex> held_;
};

}  // namespace family
