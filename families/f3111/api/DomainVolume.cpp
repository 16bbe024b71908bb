/*
 * Finds the host volume that belongs to a domain, keeps it locked while the domain changes, and
 * waits for the drive afterwards. The order is Find, Hold, Unhold, WaitReady: Find stores the
 * letter, Hold stores the locked handle and directs the device through it, and Unhold closes that
 * handle before the wait sets a target without one. A HID target needs no letter and keeps its
 * target throughout.
 */
#include "families/f3111/api/DomainVolume.h"

#include "families/f3111/api/Dov32Codes.h"
#include "families/f3111/api/SdkState.h"
#include "sdk/commands/TransportConstants.h"

namespace f3111 {
namespace {

constexpr std::uint32_t kRemovable = 2;
constexpr std::uint32_t kReadyRetries = 10;  // 11 TEST UNIT READY at most
constexpr std::uint32_t kReadyPauseMs = 200;
constexpr std::uint32_t kSenseLength = 32;
constexpr std::uint32_t kShortSense = 18;
constexpr std::uint8_t kSenseNotReady = 2;

}  // namespace

bool DomainVolume::HidTarget() const
{
    return device_.GetTargetKind() == kTargetHidPath;
}

std::uint32_t DomainVolume::Find(char token, std::uint8_t domain)
{
    if (HidTarget()) return kDovOk;
    std::uint32_t type = 0;
    const std::uint32_t found = CUDVDevice_Base::FindPartitionLetter(token, domain, &letter_, &type, ServedDevices());
    if (found == 1) return kDovNoHidPath;
    // A lookup that succeeds but yields no letter is treated as a bad argument.
    if (found != 0 || letter_ == 0) return kDovBadArgument;
    if (type != kRemovable) return kDovNoDevice;
    return kDovOk;
}

std::uint32_t DomainVolume::Hold(char token)
{
    if (Sdk().hidOnly) return kDovOk;
    const std::uint32_t opened = CUDVDevice_Base::OpenLockedVolume(Letter(token), &volume_);
    if (opened != 0) return opened;
    // Commands must go through the locked handle from here on, as the lock keeps other handles off
    // the volume.
    if (!HidTarget()) device_.SetTarget(Letter(token), volume_);
    return kDovOk;
}

std::uint32_t DomainVolume::Unhold()
{
    if (volume_ == kNoHandle) return kDovOk;
    // A hold that cannot be released ends with the handle closed, which releases it too.
    return CUDVDevice_Base::UnlockAndCloseVolume(&volume_);
}

void DomainVolume::WaitReady(char token)
{
    if (!HidTarget()) device_.SetTarget(Letter(token), kNoHandle);
    std::uint8_t sense[kSenseLength] = {};
    device_.WaitUnitReady(1, sense, sizeof sense, kReadyRetries, kReadyPauseMs);
}

void DomainVolume::WaitUntilNotReady(char token)
{
    if (!HidTarget()) device_.SetTarget(Letter(token), kNoHandle);
    std::uint8_t sense[kShortSense] = {};
    device_.WaitUnitReadyUntilSense(1, sense, sizeof sense, kReadyRetries, kReadyPauseMs, kSenseNotReady);
}

std::uint32_t DomainVolume::SessionResult(std::uint32_t result)
{
    // A failed unlock counts as success because closing the handle has released the volume anyway.
    switch (result) {
    case kDovVolumeOpenFailed: case kDovVolumeLockFailed: case kDovVolumeDismountFailed: return kDovVolumeFailed;
    case kDovVolumeUnlockFailed: return kDovOk;
    default: return result;
    }
}

}  // namespace f3111
