// Logging a session's domain in and out.
#include <cstring>

#include "families/f3111/api/DomainChecks.h"
#include "families/f3111/api/DomainVolume.h"
#include "families/f3111/api/Dov32Api.h"
#include "families/f3111/api/Dov32Codes.h"
#include "families/f3111/api/SdkState.h"
#include "families/f3111/api/SessionCall.h"
#include "sdk/commands/TransportConstants.h"

namespace f3111 {
namespace {

constexpr std::uint32_t kReadyRetries = 10;  // 11 TEST UNIT READY at most
constexpr std::uint32_t kReadyPauseMs = 200;

// The entries go by position, so their order carries the meaning. The last three share
// kDovLoginFailed, and a caller cannot tell those reasons apart.
constexpr ReasonCodes kLoginReasons{kDovAlreadyLoggedIn, kDovAttemptsExhausted, kDovWrongPassword,
                                    kDovLoginFailed,     kDovLoginFailed,       kDovLoginFailed};
constexpr ReasonCodes kLogoutReasons{kDovNotLoggedIn,  kDovLogoutFailed, kDovLogoutFailed,
                                     kDovLogoutFailed, kDovLogoutFailed, kDovLogoutFailed};

bool HidTarget(CUDVDevice& device)
{
    return device.GetTargetKind() == kTargetHidPath;
}

}  // namespace

// The domain table is read on both sides of the Login command: first to refuse a domain in the
// wrong state, then to confirm that the device shows the login. A rejected password or a flag
// above 1 returns before Prepare.
unsigned int DOV_SS_Login(char tokenDriveIdentifier, Handle* handle, const unsigned char* p_byDiskPassword,
                          unsigned int dwLengthDiskPassword, unsigned char flag)
{
    const std::uint32_t checked = SessionCall::Check(tokenDriveIdentifier, handle);
    if (checked != kDovOk) return checked;
    if (!ValidPassword(p_byDiskPassword, dwLengthDiskPassword) || flag > 1) return kDovBadArgument;
    SessionCall call(handle);
    std::uint8_t info[528] = {};
    const std::uint32_t prepared = call.Prepare(tokenDriveIdentifier, Profile::kFull, info);
    if (prepared != kDovOk) return prepared;
    // A login the caller's handle can no longer reach is undone before the failure is told.
    const auto logout = [&] { call.Device().Logout(call.Block()); };
    return call.Run(Refresh::kAlways, [&]() -> std::uint32_t {
        DomainTable table;
        if (call.ReadTable(&table) != kDovOk) return kDovPageUnreadable;
        // This check stands before the command, so a domain that is already logged in is refused
        // without the password being sent.
        const std::uint32_t state = CheckDomain(info[kModeByte], table, *handle, Want::kLoggedOut);
        if (state != kDovOk) return state;
        const std::uint32_t sent =
            call.Device().Login(call.Block(), p_byDiskPassword, dwLengthDiskPassword, 0, 0, 1, flag, flag);
        if (sent != 0) return kLoginReasons.Map(sent);
        if (call.ReadTable(&table) != kDovOk) return kDovPageUnreadable;
        // A zero answer to Login is not enough: the table read after it must show the login too.
        if (!table.LoggedIn()) return kDovLoginFailed;
        if (table.Kind() == 2) {
            // The unlocked volume needs a moment before the host may read it; how long it
            // takes does not change the result.
            if (!HidTarget(call.Device())) call.Device().SetTarget(tokenDriveIdentifier, kNoHandle);
            call.Device().WaitUnitReady(0, nullptr, 0, kReadyRetries, kReadyPauseMs);
        }
        return kDovOk;
    }, logout);
}

// byForce 1 leaves out both finding and holding the volume. With 0 the order is find, check the
// table, hold, log out, then read the table again, because success means that the table no longer
// shows a login.
unsigned int DOV_SS_Logout(char tokenDriveIdentifier, Handle* handle, unsigned char byForce)
{
    const std::uint32_t checked = SessionCall::Check(tokenDriveIdentifier, handle);
    if (checked != kDovOk) return checked;
    if (byForce > 1) return kDovBadArgument;
    SessionCall call(handle);
    std::uint8_t info[528] = {};
    const std::uint32_t prepared = call.Prepare(tokenDriveIdentifier, Profile::kFull, info);
    if (prepared != kDovOk) return prepared;
    CUDVDevice& device = call.Device();

    // The host must drop its view of a volume that is about to be locked.
    DomainVolume volume(device);
    const std::uint8_t domain = handle->byDomainIndex;
    bool lockVolume = byForce == 0 && DomainVolume::HostVolume(domain);
    if (lockVolume) {
        // Find runs before the session work, so an error from it ends the call with nothing held
        // and no Logout sent.
        const std::uint32_t found = volume.Find(tokenDriveIdentifier, domain);
        if (found != kDovOk) return found;
    }

    // Set inside the lambda but needed after Run. It stays 0 when the table cannot be read, and
    // the wait at the end is then skipped.
    std::uint8_t kind = 0;
    const std::uint32_t result = call.Run(Refresh::kAlways, [&]() -> std::uint32_t {
        DomainTable table;
        if (call.ReadTable(&table) != kDovOk) return kDovPageUnreadable;
        kind = table.Kind();
        const std::uint32_t state = CheckDomain(info[kModeByte], table, *handle, Want::kLoggedIn);
        if (state != kDovOk) return state;
        // Hold comes after the state check, so a refused session does not disturb the volume, and
        // before Logout, so a failed hold leaves the domain logged in.
        if (kind != 1 && lockVolume && volume.Found()) {
            const std::uint32_t held = volume.Hold(tokenDriveIdentifier);
            if (held != kDovOk) return held;
        }
        const std::uint32_t sent = device.Logout(call.Block());
        if (sent != 0) return kLogoutReasons.Map(sent);
        if (call.ReadTable(&table) != kDovOk) return kDovPageUnreadable;
        return table.LoggedIn() ? kDovLogoutFailed : kDovOk;
    });

    // Reached on every outcome of Run, so a refused or failed logout does not skip it.
    volume.Unhold();
    if (kind == 2) volume.WaitUntilNotReady(tokenDriveIdentifier);
    return DomainVolume::SessionResult(result);
}

}  // namespace f3111
