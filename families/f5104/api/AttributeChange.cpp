/*
 * Runs a caller's change between authorization and cleanup. The steps sit in a lambda, so
 * whichever one fails, its code is kept while the cleanup below still runs.
 */
#include "families/f5104/api/AttributeChange.h"

#include "families/f5104/api/Dov5104Result.h"
#include "families/f5104/api/LockStateAccess.h"
#include "families/f5104/api/PartitionSteps.h"
#include "families/f5104/api/SdkState.h"

namespace f5104 {
namespace {

constexpr std::uint32_t kChangeRefused = 83;

}  // namespace

std::uint32_t ChangePartition(CUDVDevice& device, char token, bool keepMounted, std::uint8_t lun,
                              const std::function<bool()>& change)
{
    // Stays 0 when holding the volume fails, so that path does not relock.
    std::uint8_t state = 0;
    HeldVolume volume;
    const std::uint32_t result = [&]() -> std::uint32_t {
        if (!keepMounted && device.passThroughAllowed != 0) {
            const std::uint32_t held = volume.Hold(token, device);
            if (held != kDovOk) return held;
        }
        const std::uint32_t a = AuthorizeLockedDevice(device, true, kWriteProtectExchange, &state);
        if (a != kDovOk) return a;
        // A refused change skips the refresh but not the relock.
        if (!change()) return kChangeRefused;
        // Only the oldest OS classes want the refresh flag.
        const std::uint32_t os = Sdk().osClass;
        device.RefreshPartition(lun, os == 2 || os == 3 ? 1 : 0);
        return kDovOk;
    }();
    // Relocking comes before the release, while a held volume is still held.
    if (state == 1) RelockDevice(device);
    volume.Release();
    Settle(device, token);
    return result;
}

}  // namespace f5104
