/*
 * Hands out numbers for opened volumes and runs lock, unlock and dismount on the volume behind
 * each. The letter is resolved once, in Open, and later calls use that stored result even if the
 * letter changes. One mutex guards the map and stays held during the platform's lock and dismount
 * calls, so these run one at a time.
 */
#include "sdk/commands/VolumeHandles.h"

DeviceHandle VolumeHandles::Open(platform::DriveLetters& letters, char letter)
{
    // Resolved before the mutex is taken, so a lookup doesn't hold up calls on other handles.
    std::optional<platform::LetterTarget> target = letters.Resolve(letter);
    if (!target || target->lun.sgNode.empty()) return kInvalidHandle;
    std::lock_guard lock(mutex_);
    const DeviceHandle handle = next_++;
    entries_.emplace(handle, Entry{std::move(*target), nullptr});
    return handle;
}

void VolumeHandles::Close(DeviceHandle handle)
{
    // Declared ahead of the guard so that it is destroyed after it: the volume's lock is released
    // once the mutex is free.
    std::unique_ptr<platform::VolumeLock> released;
    std::lock_guard lock(mutex_);
    if (const auto it = entries_.find(handle); it != entries_.end()) {
        released = std::move(it->second.lock);
        entries_.erase(it);
    }
}

std::optional<std::string> VolumeHandles::PassThroughTarget(DeviceHandle handle) const
{
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(handle);
    if (it == entries_.end()) return std::nullopt;
    return it->second.target.lun.sgNode;
}

bool VolumeHandles::Lock(platform::Volumes& volumes, DeviceHandle handle, bool readOnlyLast)
{
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(handle);
    if (it == entries_.end()) return false;
    // A lock already held counts as success, even one taken for reading only.
    if (it->second.lock) return true;
    int error = 0;
    const std::string& node = it->second.target.volume.node;
    it->second.lock = volumes.Lock(node, &error);
    if (!it->second.lock && readOnlyLast) it->second.lock = volumes.LockForReading(node, &error);
    return it->second.lock != nullptr;
}

bool VolumeHandles::Unlock(DeviceHandle handle)
{
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(handle);
    if (it == entries_.end() || !it->second.lock) return false;
    it->second.lock.reset();
    return true;
}

bool VolumeHandles::Dismount(platform::Volumes& volumes, DeviceHandle handle)
{
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(handle);
    if (it == entries_.end()) return false;
    // The handle's own lock is used if there is one, and it stays held afterwards.
    if (it->second.lock) return it->second.lock->Dismount() == 0;
    int error = 0;
    // Otherwise this lock lasts until the function returns, and failing to get it fails the
    // dismount.
    const std::unique_ptr<platform::VolumeLock> forCall = volumes.Lock(it->second.target.volume.node, &error);
    return forCall && forCall->Dismount() == 0;
}
