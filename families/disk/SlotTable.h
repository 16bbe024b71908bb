// A process-wide table of three open objects, named by slot index, changed under a lock:
// the HID handle table of the tunnel and the volume table of the virtual-CD requests.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "families/disk/OrvResult.h"

namespace platform {
class HidDevice;
}

namespace disk {

template <class T>
class SlotTable {
public:
    static constexpr int kSlots = 3;

    // Puts what open gives into the first free slot: the slot index; ORV_ERROR when open
    // gives nothing (the slot stays free); ORV_INSUFFICIENT_SPACE when no slot is free.
    int Open(const std::function<std::optional<T>()>& open)
    {
        std::lock_guard lock(mutex_);
        for (int i = 0; i < kSlots; ++i) {
            if (slots_[i]) continue;
            std::optional<T> opened = open();
            if (!opened) return ORV_ERROR;
            slots_[i] = std::move(opened);
            return i;
        }
        return ORV_INSUFFICIENT_SPACE;
    }

    // Frees a slot in use; a bad index or a free slot is ignored.
    void Close(int slot)
    {
        std::lock_guard lock(mutex_);
        if (Valid(slot)) slots_[slot].reset();
    }

    // What a slot holds; nothing for a bad index or a free slot.
    std::optional<T> Get(int slot) const
    {
        std::lock_guard lock(mutex_);
        if (!Valid(slot) || !slots_[slot]) return std::nullopt;
        return slots_[slot];
    }

private:
    static bool Valid(int slot) { return slot >= 0 && slot < kSlots; }

    mutable std::mutex mutex_;
    std::array<std::optional<T>, kSlots> slots_;
};

// Open adapters' HID interfaces; a session's handle is its index here.
using HidHandleTable = SlotTable<std::shared_ptr<platform::HidDevice>>;
// Open virtual-CD volumes, by their pass-through target.
using VolumeTable = SlotTable<std::string>;

}  // namespace disk
