// Whether the emulator announced a plug, an unplug or a re-enumeration since the last
// look, through an event subscription of its own, opened at the first look. The emulator
// sends a request's events before its answer, so a look after an answer sees them. With the
// subscription comes the emulator's plug counter, which moves before every event and when
// the emulator stops: a look reads the socket only when it moved, so that a look with
// nothing pending costs no system call. While no subscription holds (none could be opened,
// it came without the counter, or the emulator dropped it) every look says changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/emulated/SharedCounter.h"
#include "platform/emulated/UniqueFd.h"

namespace platform::emulated {

class PlugWatch {
public:
    explicit PlugWatch(std::string socketPath) : socketPath_(std::move(socketPath)) {}

    // Takes what arrived without waiting: true when anything did, or nothing can be known.
    bool Changed();

private:
    void Subscribe();
    // Reads what the subscription holds; false when it ended.
    bool Drain();

    const std::string socketPath_;
    UniqueFd fd_;
    std::unique_ptr<SharedCounter> counter_;
    std::uint64_t seen_ = 0;
};

}  // namespace platform::emulated
