// The domain's passwords and its user: each call checks the session's domain table, sends
// one protected command and maps the device's reason.
#include <cstdint>

#include "families/f3111/api/DomainChecks.h"
#include "families/f3111/api/Dov32Api.h"
#include "families/f3111/api/Dov32Codes.h"
#include "families/f3111/api/SessionCall.h"

namespace f3111 {
namespace {

// Entries are matched by position, as in the tables below. Here only the second and third
// positions have a code of their own; the others all become kDovChangePasswordFailed.
constexpr ReasonCodes kChangeReasons{kDovChangePasswordFailed, kDovAttemptsExhausted,    kDovWrongPassword,
                                     kDovChangePasswordFailed, kDovChangePasswordFailed, kDovChangePasswordFailed};
// Unlike the table above, the fourth position has its own code, kDovPasswordUnchanged.
constexpr ReasonCodes kPersonalReasons{kDovPersonalPasswordFailed, kDovAttemptsExhausted,      kDovWrongPassword,
                                       kDovPasswordUnchanged,      kDovPersonalPasswordFailed, kDovPersonalPasswordFailed};
// Creating a user is the one command here whose six positions all map to different codes, so
// reordering them would change what callers are told.
constexpr ReasonCodes kCreateReasons{kDovUserExists,        kDovAttemptsExhausted,  kDovWrongPassword,
                                     kDovPasswordUnchanged, kDovUserRecordRefused, kDovCreateUserFailed};
// The first position means the opposite of the one for creating: kDovNoUser here, kDovUserExists
// there.
constexpr ReasonCodes kSetUserReasons{kDovNoUser,                kDovAttemptsExhausted,     kDovWrongPassword,
                                      kDovSetUserPasswordFailed, kDovSetUserPasswordFailed, kDovSetUserPasswordFailed};
constexpr ReasonCodes kDeleteReasons{kDovNoUser,            kDovAttemptsExhausted, kDovWrongPassword,
                                     kDovDeleteUserFailed, kDovDeleteUserFailed,  kDovDeleteUserFailed};

// The frame every password call shares: the preamble, the "INFO" page's layout code and
// the domain table, the call's checks, its command and the mapping of its answer.
template <class Checks, class Command>
unsigned int PasswordCall(char token, Handle* handle, bool argumentsValid, const ReasonCodes& reasons, Checks checks,
                          Command command)
{
    // The token and handle are judged before the arguments, so a call with both a bad handle and a
    // bad password reports the handle. The caller has already worked out argumentsValid, but it is
    // only acted on afterwards.
    const std::uint32_t checked = SessionCall::Check(token, handle);
    if (checked != kDovOk) return checked;
    if (!argumentsValid) return kDovBadArgument;
    SessionCall call(handle);
    std::uint8_t info[528] = {};
    const std::uint32_t prepared = call.Prepare(token, Profile::kFull, info);
    if (prepared != kDovOk) return prepared;
    // Everything that depends on the session runs inside this lambda, and its return value is the
    // code handed to Run. The table is read anew for each call, so the checks do not rely on what
    // an earlier call saw.
    return call.Run(Refresh::kAlways, [&]() -> std::uint32_t {
        DomainTable table;
        if (call.ReadTable(&table) != kDovOk) return kDovPageUnreadable;
        // A refusal by the checks is already an API code and is returned as it is. It also keeps
        // the command, and the passwords in it, from being sent.
        const std::uint32_t state = checks(info[kModeByte], table, *handle);
        if (state != kDovOk) return state;
        // The command returns the device's reason, not an API code. Zero is success and is taken
        // out before Map; there is no second table read here to confirm the change, unlike in
        // login and logout.
        const std::uint32_t sent = command(call);
        return sent == 0 ? kDovOk : reasons.Map(sent);
    });
}

// Gives CheckDomain the three-argument form that PasswordCall expects of its checks. Want::kAny
// means that a password change demands neither a logged-in nor a logged-out domain.
std::uint32_t CheckOwnDomain(std::uint8_t mode, const DomainTable& table, const Handle& handle)
{
    return CheckDomain(mode, table, handle, Want::kAny);
}

}  // namespace

// Both passwords must pass ValidPassword before the session is prepared, and both travel in one
// command. Whether the old one is right is left to the device, whose reason comes back through
// kChangeReasons.
unsigned int DOV_SS_ChangeDiskPassword(char tokenDriveIdentifier, Handle* handle,
                                       const unsigned char* p_byOldDiskPassword, unsigned int dwLengthOldDiskPassword,
                                       const unsigned char* p_byNewDiskPassword, unsigned int dwLengthNewDiskPassword)
{
    const bool valid = ValidPassword(p_byOldDiskPassword, dwLengthOldDiskPassword) &&
                       ValidPassword(p_byNewDiskPassword, dwLengthNewDiskPassword);
    return PasswordCall(tokenDriveIdentifier, handle, valid, kChangeReasons, CheckOwnDomain, [&](SessionCall& call) {
        return call.Device().ChangeDiskPassword(call.Block(), p_byOldDiskPassword, dwLengthOldDiskPassword,
                                                p_byNewDiskPassword, dwLengthNewDiskPassword);
    });
}

// Takes no current password, only the new one, so what guards the change on this side is
// CheckPersonalDomain and the session itself.
unsigned int DOV_SS_SetMasterPersonalPassword(char tokenDriveIdentifier, Handle* handle,
                                              const unsigned char* p_byNewMasterPersonalPassword,
                                              unsigned int dwLengthNewMasterPersonalPassword)
{
    const bool valid = ValidPassword(p_byNewMasterPersonalPassword, dwLengthNewMasterPersonalPassword);
    return PasswordCall(tokenDriveIdentifier, handle, valid, kPersonalReasons, CheckPersonalDomain,
                        [&](SessionCall& call) {
                            return call.Device().SetMasterPersonalPassword(
                                call.Block(), p_byNewMasterPersonalPassword, dwLengthNewMasterPersonalPassword);
                        });
}

unsigned int DOV_SS_CreateUser(char tokenDriveIdentifier, Handle* handle, const unsigned char* p_byMasterDiskPassword,
                               unsigned int dwLengthMasterDiskPassword, const unsigned char* p_byNewUserDiskPassword,
                               unsigned int dwLengthNewUserDiskPassword,
                               const unsigned char* p_byNewUserPersonalPassword,
                               unsigned int dwLengthNewUserPersonalPassword, int iIsReadOnlyRequest)
{
    // The read-only request is limited to 0 or 1 because it is narrowed to one byte below: without
    // the test, 256 would arrive as 0 and 257 as 1.
    const bool valid = ValidPassword(p_byMasterDiskPassword, dwLengthMasterDiskPassword) &&
                       ValidPassword(p_byNewUserDiskPassword, dwLengthNewUserDiskPassword) &&
                       ValidPassword(p_byNewUserPersonalPassword, dwLengthNewUserPersonalPassword) &&
                       (iIsReadOnlyRequest == 0 || iIsReadOnlyRequest == 1);
    // The lambda captures the caller's pointers by reference and does not copy the passwords. That
    // works because PasswordCall runs the command before it returns.
    return PasswordCall(tokenDriveIdentifier, handle, valid, kCreateReasons, CheckUserDomain, [&](SessionCall& call) {
        return call.Device().CreateUser(call.Block(), p_byMasterDiskPassword, dwLengthMasterDiskPassword,
                                        p_byNewUserDiskPassword, dwLengthNewUserDiskPassword,
                                        p_byNewUserPersonalPassword, dwLengthNewUserPersonalPassword,
                                        static_cast<std::uint8_t>(iIsReadOnlyRequest));
    });
}

// Shares CheckUserDomain with creating and deleting a user, so the three accept the same sessions.
// It does not look for a user first: a missing one shows up as the device's reason and becomes
// kDovNoUser.
unsigned int DOV_SS_SetUserDiskPassword(char tokenDriveIdentifier, Handle* handle,
                                        const unsigned char* p_byMasterDiskPassword,
                                        unsigned int dwLengthMasterDiskPassword,
                                        const unsigned char* p_byNewUserDiskPassword,
                                        unsigned int dwLengthNewUserDiskPassword)
{
    const bool valid = ValidPassword(p_byMasterDiskPassword, dwLengthMasterDiskPassword) &&
                       ValidPassword(p_byNewUserDiskPassword, dwLengthNewUserDiskPassword);
    return PasswordCall(tokenDriveIdentifier, handle, valid, kSetUserReasons, CheckUserDomain, [&](SessionCall& call) {
        return call.Device().SetUserDiskPassword(call.Block(), p_byMasterDiskPassword, dwLengthMasterDiskPassword,
                                                 p_byNewUserDiskPassword, dwLengthNewUserDiskPassword);
    });
}

// The master password is the only one needed; the user's own is not asked for. The handle's domain
// decides which domain is checked.
unsigned int DOV_SS_DeleteUser(char tokenDriveIdentifier, Handle* handle, const unsigned char* p_byMasterDiskPassword,
                               unsigned int dwLengthMasterDiskPassword)
{
    const bool valid = ValidPassword(p_byMasterDiskPassword, dwLengthMasterDiskPassword);
    return PasswordCall(tokenDriveIdentifier, handle, valid, kDeleteReasons, CheckUserDomain, [&](SessionCall& call) {
        return call.Device().DeleteUser(call.Block(), p_byMasterDiskPassword, dwLengthMasterDiskPassword);
    });
}

}  // namespace f3111
