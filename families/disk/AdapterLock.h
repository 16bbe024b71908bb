// The locks that keep the processes on one disk adapter apart, named mutexes in the
// settings' lock folder: one around each tunnel exchange (two processes' reports would
// meet in the adapter's one channel) and one around each hidden-store operation (the
// adapter's read and write addresses hold from one command to the next). No folder: no
// lock, for tests of one process over fakes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "platform/NamedMutex.h"

namespace disk {

struct AdapterLocks {
    std::filesystem::path dir;
    platform::Clock* clock = &platform::SystemClock();  // real time: the holder is another process
};

// Takes the lock of what (a name of the adapter's, by its serial) into *held: 0, or the
// Windows-style code of the failure (121 the wait timed out, 5 the lock cannot be had). A
// wait is told in the library's log.
int LockAdapter(const AdapterLocks& locks, const std::string& what, std::optional<platform::NamedMutex>* held);

}  // namespace disk
