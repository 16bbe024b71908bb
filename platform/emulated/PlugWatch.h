// Whether the emulator announced a plug, an unplug or a re-enumeration since the last
// look, through an event subscription of its own, opened at the first look. The emulator
// sends a request's events before its answer, so a look after an answer sees them. While no
// subscription holds (none could be opened, or the emulator dropped it) every look says
// changed.
#pragma once

#include <string>

#include "platform/emulated/UniqueFd.h"

namespace platform::emulated {

class PlugWatch {
public:
    explicit PlugWatch(std::string socketPath) : socketPath_(std::move(socketPath)) {}

    // Takes what arrived without waiting: true when anything did, or nothing can be known.
    bool Changed();

private:
    const std::string socketPath_;
    UniqueFd fd_;
};

}  // namespace platform::emulated
