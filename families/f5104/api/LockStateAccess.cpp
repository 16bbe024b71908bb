#include "families/f5104/api/LockStateAccess.h"

#include <array>

#include "families/f5104/api/Dov5104Result.h"
#include "platform/SecureBytes.h"
#include "sdk/services/DeviceAuthKey.h"

namespace f5104 {
namespace {

constexpr std::uint8_t kDomain0 = 0;
constexpr std::uint16_t kSessionSub = 0x8F;

}  // namespace

std::uint32_t AuthorizeLockedDevice(CUDVDevice& device, bool force, LockExchange exchange, std::uint8_t* state)
{
    std::uint32_t firmwareClass = 0;
    const int lockState = device.GetDomainLockState(kDomain0, &firmwareClass);
    if (lockState < 0 || lockState > 3) return kDovPageUnreadable;
    *state = static_cast<std::uint8_t>(lockState);
    if (lockState == 0 || (lockState != 1 && !force)) return kDovOk;
    platform::SecureBytes key(64);
    if (!AssembleDeviceAuthKey(key.data())) return kDovAuthFailed;
    std::array<std::uint8_t, 32> work{};
    std::uint32_t out = 0;
    const std::uint32_t proved = device.AuthenticateLockState(kDomain0, key.data(), work.data(), &out,
                                                              static_cast<std::uint8_t>(firmwareClass), exchange.mode,
                                                              exchange.domain);
    platform::SecureWipe(work.data(), work.size());
    if (proved == 0) return kDovOk;
    return ProofRefusal(device, lockState);
}

std::uint32_t ProofRefusal(CUDVDevice& device, int lockState)
{
    std::uint16_t status = 0, sub = 0;
    const bool read = device.GetLastCommandStatus(&status, &sub) == 0;
    // A proof whose answer was lost may still have unlocked the drive: a drive that was
    // locked is locked again, so a failed call never leaves it open.
    if (lockState == 1) RelockDevice(device);
    if (!read) return kDovPageUnreadable;
    if (sub != kSessionSub) return kDovAuthFailed;
    return status == 1 ? 72 : status == 2 ? 73 : kDovAuthFailed;
}

std::uint32_t RelockDevice(CUDVDevice& device)
{
    std::uint32_t firmwareClass = 0;
    const int lockState = device.GetDomainLockState(kDomain0, &firmwareClass);
    if (lockState < 0 || lockState > 3) {
        // A state that cannot be read may hide an unlocked drive (the read's answer lost,
        // the drive still there): the relock is sent all the same, its result ignored.
        device.SessionControl8F(0);
        return kDovPageUnreadable;
    }
    // The result does not change the answer; a relock that failed is sent once more while
    // the drive still shows itself unlocked, so a lost command does not leave it open.
    if (lockState >= 2 && device.SessionControl8F(0) != 0 &&
        device.GetDomainLockState(kDomain0, &firmwareClass) >= 2) {
        device.SessionControl8F(0);
    }
    return kDovOk;
}

}  // namespace f5104
