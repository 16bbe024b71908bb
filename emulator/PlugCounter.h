// A counter in memory shared with every event subscriber: it moves before the emulator
// sends an event and when it stops, so that a subscriber learns that its subscription has
// something to read without asking the kernel (PROTOCOL.md, "events").
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/emulated/UniqueFd.h"

namespace emulator {

class PlugCounter {
public:
    // A page of its own; without one (no memory file could be made) Fd() is -1.
    PlugCounter();
    ~PlugCounter();
    PlugCounter(const PlugCounter&) = delete;
    PlugCounter& operator=(const PlugCounter&) = delete;

    // The memory file subscribers map, read only; -1 when there is none.
    int Fd() const { return fd_.Get(); }
    void Bump();

private:
    platform::emulated::UniqueFd fd_;
    std::atomic<std::uint64_t>* value_ = nullptr;
};

}  // namespace emulator
