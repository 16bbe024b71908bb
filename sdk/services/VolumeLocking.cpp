// Holding a volume for raw writes and giving it back: the letter's volume becomes a
// handle that the process's volume table keeps, held exclusively and dismounted.
#include <chrono>

#include "sdk/services/CUDVDevice_Base.h"

namespace {

constexpr int kLockTries = 6;
constexpr int kDismountTries = 4;
constexpr std::chrono::milliseconds kPause{1000};

// Tries the step up to `tries` times, pausing after each failed try; true when one succeeded.
template <class Step>
bool Retried(int tries, Step step)
{
    DOV_CTimer timer;
    for (int i = 0; i < tries; ++i) {
        if (step() != 0) return true;
        timer.Wait(kPause);
    }
    return false;
}

}  // namespace

std::uint32_t CUDVDevice_Base::OpenLockedVolume(char letter, DeviceHandle* out)
{
    if (out == nullptr) return 1;
    const DeviceHandle handle = OpenVolume(letter);
    if (handle == kInvalidHandle) return kNoVolume;
    if (!Retried(kLockTries, [&] { return LockVolume(handle); })) {
        CloseVolume(handle);
        return kVolumeHeldElsewhere;
    }
    if (!Retried(kDismountTries, [&] { return DismountVolume(handle); })) {
        CloseVolume(handle);
        return kVolumeStillMounted;
    }
    *out = handle;
    return 0;
}

std::uint32_t CUDVDevice_Base::UnlockVolumeRetry(DeviceHandle handle)
{
    return Retried(kLockTries, [&] { return UnlockVolume(handle); }) ? 0 : kVolumeNotReleased;
}

std::uint32_t CUDVDevice_Base::UnlockAndCloseVolume(DeviceHandle* handle)
{
    if (handle == nullptr) return 1;
    const std::uint32_t result = UnlockVolumeRetry(*handle);
    CloseVolume(*handle);
    *handle = kInvalidHandle;
    return result;
}
