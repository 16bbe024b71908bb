// The process's open volumes, by handle: each entry names the volume a letter resolved to
// (its pass-through target and its node) and, once locked, holds the platform's lock on it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/DriveLetters.h"
#include "platform/Volumes.h"
#include "sdk/commands/DeviceHandle.h"

class VolumeHandles {
public:
    // The letter's volume as a new handle; kInvalidHandle when the letter names no volume.
    DeviceHandle Open(platform::DriveLetters& letters, char letter);
    // Forgets the handle, releasing its lock; unknown handles are ignored.
    void Close(DeviceHandle handle);
    // The pass-through target (sg node) of an open handle.
    std::optional<std::string> PassThroughTarget(DeviceHandle handle) const;

    // Windows-style results: true when done. Lock takes the volume exclusively (refused
    // while another opener holds it), for writing, or with readOnlyLast for reading when
    // that fails; Dismount unmounts it, under a lock taken for the call when the handle
    // holds none; Unlock releases the handle's lock.
    bool Lock(platform::Volumes& volumes, DeviceHandle handle, bool readOnlyLast = false);
    bool Unlock(DeviceHandle handle);
    bool Dismount(platform::Volumes& volumes, DeviceHandle handle);

private:
    struct Entry {
        platform::LetterTarget target;
        std::unique_ptr<platform::VolumeLock> lock;
    };

    mutable std::mutex mutex_;
    std::map<DeviceHandle, Entry> entries_;
    DeviceHandle next_ = 0x100;
};
