// Passwords on protected hidden-area pages, their attempt counters, and continuous access
// (domain 0 kept authenticated across calls).
#include <array>
#include <cstring>

#include "families/f5104/Dov5104Api.h"
#include "families/f5104/api/Dov5104Result.h"
#include "families/f5104/api/HiddenBounds.h"
#include "families/f5104/api/LockStateAccess.h"
#include "families/f5104/api/SdkState.h"
#include "families/f5104/api/TokenDevice.h"
#include "platform/SecureBytes.h"
#include "sdk/services/CUDVDevice.h"

using namespace f5104;

namespace {

// Keeps the password copy well inside the 16-byte key buffer.
constexpr std::uint32_t kMaxPagePassword = 7;
constexpr std::uint32_t kContinuousMode = 2;

using PageCommand = std::uint32_t (CSCSICommander_FF03::*)(std::uint16_t, const std::uint8_t*) const;

// What a refused page command's status means: the codes of statuses 2, 4, 8 and 10, and
// of any other status or sub-command.
struct Refusal {
    // The sub-command whose refusal these codes describe; a status left by another one maps to
    // other.
    std::uint8_t sub;
    std::uint32_t s2, s4, s8, s10, other;
};

// Has to run before RelockDevice, whose own commands would replace the last status. Both values
// start at 0, which is no sub-command used here, so a status that is not filled in ends as other.
std::uint32_t Refused(const CUDVDevice& device, const Refusal& r)
{
    std::uint16_t status = 0, sub = 0;
    device.GetLastCommandStatus(&status, &sub);
    if (sub != r.sub) return r.other;
    switch (status) {
    case 2: return r.s2;
    case 4: return r.s4;
    case 8: return r.s8;
    case 10: return r.s10;
    default: return r.other;
    }
}

// Opens the token's device with its identity checked and the page range checked.
std::uint32_t OpenPages(char token, CUDVDevice& device, DWORD firstPage, DWORD count)
{
    std::uint8_t u32 = 0;
    const std::uint32_t opened = OpenTokenDevice(token, device, {.checkIdentity = true, .u32Flag = &u32});
    if (opened != kDovOk) return opened;
    std::uint32_t total = 0;
    // The device's page total is read on each call, and the range is checked against it before any
    // authentication or page command.
    if (device.GetStatusU16(&total) != 0) return kDovTableUnreadable;
    return CheckPageBounds(total, firstPage, count);
}

// Runs up to two commands per page (by mode: 1 the first, 2 the second, 3 both), inside the
// lock-state authentication, with the password in a wiped 16-byte buffer.
struct PasswordCommands {
    // Each command carries its own refusal codes, because the two are told apart by their
    // sub-command.
    PageCommand first;
    Refusal firstRefusal;
    PageCommand second;
    Refusal secondRefusal;
};

// Shared body of setting and disabling passwords. The order is fixed: arguments, device and range,
// authentication, page commands, relock. A return before the authentication has succeeded needs no
// relock here, since AuthorizeLockedDevice relocks a locked drive itself when its proof is
// refused.
std::uint32_t RunPasswordCommands(char token, DWORD firstPage, DWORD count, const BYTE* password, DWORD length,
                                  BYTE mode, const PasswordCommands& commands)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    // At least one password byte is required here, while the protected-page transfers set only an
    // upper limit.
    if (length < 1 || length > kMaxPagePassword || CUDVDevice_Base::CheckBuffer(password, length) != 0 || mode < 1 ||
        mode > 3) {
        return kDovBadArgument;
    }
    CUDVDevice device;
    const std::uint32_t opened = OpenPages(token, device, firstPage, count);
    if (opened != kDovOk) return opened;
    platform::SecureBytes key(16);
    std::memcpy(key.data(), password, length);
    std::uint8_t state = 0;
    // Not forced, so a proof is made only in state 1. The state found before it is kept, because
    // it decides about the relock at the end.
    const std::uint32_t authorized = AuthorizeLockedDevice(device, false, kHiddenExchange, &state);
    if (authorized != kDovOk) return authorized;
    std::uint32_t result = kDovOk;
    // Stops at the first refusal; pages handled before it keep their change. A count of 0 sends no
    // page command and still returns 0.
    for (std::uint32_t i = 0; i < count && result == kDovOk; ++i) {
        const auto page = static_cast<std::uint16_t>(firstPage + 1 + i);
        // In mode 3 the second command runs only if the first succeeded on that page. In mode 2
        // the first test is false before its command is sent, so only the second goes out.
        if ((mode & 1) != 0 && (device.*commands.first)(page, key.data()) != 0) {
            result = Refused(device, commands.firstRefusal);
        } else if ((mode & 2) != 0 && (device.*commands.second)(page, key.data()) != 0) {
            result = Refused(device, commands.secondRefusal);
        }
    }
    // Locks again only what this call unlocked. A drive that was already open, as after
    // DOV_OpenContinuousAccess, stays open. The page command's result is returned whatever the
    // relock answers.
    if (state == 1) RelockDevice(device);
    return result;
}

}  // namespace

DWORD DOV_SetPWS_ProtectHidden(char token, DWORD firstPage, DWORD count, const BYTE* password, DWORD passwordLength,
                               BYTE mode)
{
    // Mode bit 1 selects sub-command 0x65 and bit 2 0x64. Both use the same codes: status 2 gives
    // 49, status 4 gives 85 and everything else 52.
    static constexpr PasswordCommands kSet{&CSCSICommander_FF03::SetPWSProtectHidden65, {0x65, 49, 85, 52, 52, 52},
                                           &CSCSICommander_FF03::SetPWSProtectHidden64, {0x64, 49, 85, 52, 52, 52}};
    return RunPasswordCommands(token, firstPage, count, password, passwordLength, mode, kSet);
}

DWORD DOV_DisablePWS_ProtectHidden(char token, DWORD firstPage, DWORD count, const BYTE* password,
                                   DWORD passwordLength, BYTE mode)
{
    // Here statuses 8 and 10 have codes of their own, 53 and 57, and anything not listed gives 60.
    static constexpr PasswordCommands kDisable{
        &CSCSICommander_FF03::DisablePWSProtectHidden66, {0x66, 56, 85, 53, 57, 60},
        &CSCSICommander_FF03::DisablePWSProtectHidden67, {0x67, 56, 85, 53, 57, 60}};
    return RunPasswordCommands(token, firstPage, count, password, passwordLength, mode, kDisable);
}

// Takes no page password: the lock-state authentication is the only proof made, and it is skipped
// when the drive is not in state 1.
DWORD DOV_ClearPWS_ProtectHidden(char token, DWORD firstPage, DWORD count)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    CUDVDevice device;
    const std::uint32_t opened = OpenPages(token, device, firstPage, count);
    if (opened != kDovOk) return opened;
    std::uint8_t state = 0;
    const std::uint32_t authorized = AuthorizeLockedDevice(device, false, kHiddenExchange, &state);
    if (authorized != kDovOk) return authorized;
    std::uint32_t result = kDovOk;
    for (std::uint32_t i = 0; i < count && result == kDovOk; ++i) {
        if (device.ClearPWSProtectHidden(static_cast<std::uint16_t>(firstPage + 1 + i)) != 0) {
            // The codes are ordered differently from the set and disable tables: status 2 gives
            // 53, status 8 gives 85 and all others 81.
            result = Refused(device, {0x69, 53, 81, 85, 81, 81});
        }
    }
    if (state == 1) RelockDevice(device);
    return result;
}

DWORD DOV_Get_Current_Number_of_Attempts_ProtectHidden(char token, DWORD page, BYTE* current, BYTE* maximum,
                                                       BYTE* status, BYTE* secondStatus)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (current == nullptr || maximum == nullptr || status == nullptr || secondStatus == nullptr) {
        return kDovBadArgument;
    }
    CUDVDevice device;
    // One page: only the area's existence and the page's position are checked.
    const std::uint32_t opened = OpenPages(token, device, page, 0);
    if (opened != kDovOk) return opened;
    std::uint8_t state = 0;
    const std::uint32_t authorized = AuthorizeLockedDevice(device, false, kHiddenExchange, &state);
    if (authorized != kDovOk) return authorized;
    std::uint32_t result = kDovOk;
    std::uint8_t byte = 0;
    // Both reads must succeed, or the result is 21 and the two status outputs are not written. On
    // success they receive the same byte, so they do not differ.
    if (device.GetAttemptsProtectHidden(static_cast<std::uint16_t>(page + 1), current, maximum) != 0 ||
        device.GetStatusByte(&byte) != 0) {
        result = kDovPageUnreadable;
    } else {
        *status = *secondStatus = byte;
    }
    if (state == 1) RelockDevice(device);
    return result;
}

// While the drive reports state 2 or 3, the page calls above neither authenticate nor relock, so
// they work inside the access opened here.
DWORD DOV_OpenContinuousAccess(char token, DWORD mode)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (mode != kContinuousMode) return kDovBadArgument;
    CUDVDevice device;
    const std::uint32_t opened = OpenTokenDevice(token, device, {.wake = true, .checkIdentity = true});
    if (opened != kDovOk) return opened;
    // No relock: the device stays authenticated until CloseContinuousAccess.
    std::uint8_t state = 0;
    return AuthorizeLockedDevice(device, false, kHiddenExchange, &state);
}

DWORD DOV_CloseContinuousAccess(char token, DWORD mode)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (mode != kContinuousMode) return kDovBadArgument;
    CUDVDevice device;
    // Unlike the open, this does not ask for the wake.
    const std::uint32_t opened = OpenTokenDevice(token, device, {.checkIdentity = true});
    // Pages that cannot be read may hide a drive still authenticated by the open (their
    // answers lost, the drive there): the device is bound, so the relock goes out anyway.
    if (opened == kDovPageUnreadable) RelockDevice(device);
    if (opened != kDovOk) return opened;
    // RelockDevice sends a relock only in states 2 and 3, so closing a drive that is already
    // locked succeeds without one.
    return RelockDevice(device);
}
