#include "families/f3111/api/DropSession.h"

#include "families/f3111/api/DomainVolume.h"
#include "families/f3111/api/Dov32Codes.h"
#include "families/f3111/api/SessionCall.h"
#include "platform/SecureBytes.h"

namespace f3111 {

unsigned int DropSession(char tokenDriveIdentifier, Handle* handle)
{
    const std::uint32_t checked = SessionCall::Check(tokenDriveIdentifier, handle);
    if (checked != kDovOk) return checked;
    SessionCall call(handle);
    const std::uint32_t prepared = call.Prepare(tokenDriveIdentifier, Profile::kPlain);
    if (prepared != kDovOk) return prepared;
    // The host drops its view of a volume domain before it locks, as a logout has it. A
    // volume the host shows that cannot be held is in use (a file system's pending writes
    // would be lost under it): nothing is sent, and the session stays as it is.
    DomainVolume volume(call.Device());
    const bool hostVolume = DomainVolume::HostVolume(handle->byDomainIndex) &&
                            volume.Find(tokenDriveIdentifier, handle->byDomainIndex) == kDovOk && volume.Found();
    const std::uint32_t result = call.Run(Refresh::kAlways, [&]() -> std::uint32_t {
        std::uint8_t* block = call.Block();
        if (hostVolume) {
            if (const std::uint32_t held = volume.Hold(tokenDriveIdentifier); held != kDovOk) {
                return DomainVolume::SessionResult(held);
            }
        }
        // A stale chain makes the drive refuse the logout; the release does not depend on it,
        // and a released session holds no login.
        call.Device().Logout(block);
        const std::uint32_t released =
            call.Device().SendSessionBlock(call.Slot(), call.User(), call.Domain(), block + 64, block + 96);
        // A refused release keeps the session's block, so that a later end can still take it back.
        if (released != 0) return kDovReleaseFailed;
        platform::SecureWipe(block, SessionCall::kBlockSize);
        handle->iIsNeedRelease = 0;
        return kDovOk;
    });
    volume.Unhold();
    return result;
}

}  // namespace f3111
