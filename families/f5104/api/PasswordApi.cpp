// Partition passwords (the secure partition and the hidden area): set with a fresh format,
// log in and out, change, remove and reset.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "families/f5104/Dov5104Api.h"
#include "families/f5104/api/Dov5104Result.h"
#include "families/f5104/api/LockStateAccess.h"
#include "families/f5104/api/PartitionFormat.h"
#include "families/f5104/api/PartitionSteps.h"
#include "families/f5104/api/PasswordTarget.h"
#include "families/f5104/api/SdkState.h"
#include "frame/DWLogger.h"
#include "platform/SecureBytes.h"

using namespace f5104;
using namespace std::chrono_literals;

namespace {

// Codes handed straight to the caller. Refused is also given 56 and 57 as bare numbers further
// down, so a renumbering has to reach those calls too.
constexpr std::uint32_t kPasswordSet = 49;
constexpr std::uint32_t kLogoutFailed = 51;
constexpr std::uint32_t kSetFailed = 52;
constexpr std::uint32_t kNoPassword = 53;
constexpr std::uint32_t kLoggedIn = 54;
constexpr std::uint32_t kNotLoggedIn = 55;
constexpr std::uint32_t kLoginFailed = 58;
constexpr std::uint32_t kChangeFailed = 59;
constexpr std::uint32_t kDisableFailed = 60;
constexpr std::uint32_t kAttributesFailed = 83;
constexpr std::uint32_t kPParameter = 84;
// Differs from 1, the only value on which the clean-up relocks, so a run that ended before any
// lock state was read leaves the lock alone.
constexpr std::uint8_t kStateUnread = 0xFF;

// The length is tested first, so CheckBuffer never sees an empty or overlong range. The copies
// into 32-byte buffers lean on this bound: DOV_ChangePassword puts the new password at offset 16,
// so a limit above 16 would run past the end there.
bool ValidPassword(const BYTE* password, DWORD length)
{
    return length >= 1 && length <= kMaxPassword && CUDVDevice_Base::CheckBuffer(password, length) == 0;
}

// The password zero padded in a wiped 32-byte buffer.
platform::SecureBytes PasswordBuffer(const BYTE* password, DWORD length, std::size_t at = 0)
{
    platform::SecureBytes buffer(32);
    // DOV_ResetPassword passes null with length 0 to remove a password. memcpy from null is
    // undefined even for zero bytes, so the copy is skipped and the buffer stays zero.
    if (password != nullptr) std::memcpy(buffer.data() + at, password, length);
    return buffer;
}

// The forced proof for the partition; *state keeps the first lock state read (0xFF until one
// is: a read whose answer was lost leaves it to the next proof).
std::uint32_t Authorize(CUDVDevice& device, std::uint8_t partition, std::uint8_t* state)
{
    std::uint8_t seen = kStateUnread;
    const std::uint32_t r = AuthorizeLockedDevice(device, true, PasswordExchange(partition), &seen);
    // Only the first state read counts, because an earlier proof may already have opened the
    // drive. If the first proof reads 1 and the second 0, *state stays 1 and the drive is relocked
    // at the end; if the first leaves 0xFF, the second one's value is taken.
    if (*state == kStateUnread) *state = seen;
    return r;
}

// The volume held (when the function has the letter and pass-through is allowed), then the
// forced authentication for the partition: 0 or the first code.
std::uint32_t HoldAndAuthorize(CUDVDevice& device, HeldVolume& volume, char letter, std::uint8_t partition,
                               std::uint8_t* state)
{
    if (letter != '\0' && device.passThroughAllowed != 0) {
        // A failed hold returns before any proof, so *state is still unread and the clean-up will
        // not relock.
        const std::uint32_t held = volume.Hold(letter, device);
        if (held != kDovOk) return held;
    }
    return Authorize(device, partition, state);
}

// The letter of the target's partition, when the function needs it (target 1, not HID).
std::uint32_t TargetLetter(char token, const CUDVDevice& device, const PasswordTarget& t, bool needed, char* letter)
{
    *letter = '\0';
    // Success with '\0' is a normal answer here: the callers take it to mean there is no volume to
    // hold.
    if (!needed || t.target != kSecureTarget || OnHidPath(device)) return kDovOk;
    return PartitionLetter(token, t.layout.secure, letter);
}

// The secure entry's size and the P parameter check before a format: 0, 21, 23, 50, 84.
std::uint32_t SecureSizeForFormat(CUDVDevice& device, const PasswordTarget& t, std::uint32_t* size)
{
    PartitionTable table{};
    const std::uint32_t read = ReadTableWaiting(device, table);
    if (read != kDovOk) return read;
    if (!HasEntry(table, static_cast<unsigned>(t.layout.secure))) return kDovNotInTable;
    *size = EntryAt(table, static_cast<unsigned>(t.layout.secure)).size;
    // *size is already written when this status read or the P check fails, so a caller must go by
    // the returned code and not by the size.
    std::uint8_t extended[32] = {};
    if (device.GetPasswordStatusEx(t.partition, 0, extended, sizeof extended) != 0) return kDovPageUnreadable;
    return PParameterSet(extended) ? kPParameter : kDovOk;
}

// Leaves the partition's attributes in mode 1 again after a format. Its own proof opens a
// locked drive: when no earlier one read the lock state (that read's answer lost), the state
// it read decides the relock.
void EndFormatMode(CUDVDevice& device, std::uint8_t partition, std::uint8_t* state)
{
    Authorize(device, partition, state);
    // Counterpart of the mode 2 set before the password command. It is tried even if the proof
    // above failed, and neither result is reported, so the caller's own code is kept.
    device.SetPartitionAttributes(partition, 0, 1);
}

// Logs the partition out unless its status reads logged out: a status read whose answer
// is lost would otherwise leave the login the password command made.
std::uint32_t LogoutIfLoggedIn(CUDVDevice& device, std::uint8_t partition)
{
    std::uint8_t status[16] = {};
    const bool read = device.GetPasswordStatus(partition, status) == 0;
    // Bytes 8 to 11 are word 2, the login word. All four at zero skip the logout; 01 00 00 00, or
    // a status that could not be read, goes on to Logout.
    if (read && std::all_of(status + 8, status + 12, [](std::uint8_t b) { return b == 0; })) return kDovOk;
    if (device.Logout(partition) != 0) return kLogoutFailed;
    device.RefreshPartition(partition, 0);
    return kDovOk;
}

// A format that failed after the password command took leaves the partition logged in by
// it without a volume: it is logged out, best effort, before the failure.
std::uint32_t LoggedOut(CUDVDevice& device, std::uint8_t partition, std::uint32_t failure)
{
    device.Logout(partition);
    return failure;
}

// Sets the password (and with a format the fresh file system) inside the held volume.
struct SetRequest {
    // Borrowed: the buffer belongs to the calling function and has to outlive SetAndFormat.
    const platform::SecureBytes* password;
    DWORD length;
    std::uint32_t size;        // sent with the password
    std::uint32_t formatSize;  // 0: no format
    const char* label;
    bool exFat;
    bool logoutAfter;
    std::chrono::milliseconds hidPause;
};

// The order is fixed: hold the volume, prove, set mode 2 (format only), prove again, set the
// password, wait, format, log out if asked. An early return can leave the volume held, the drive
// open and mode 2 set, so the caller must run Finish whatever the result.
std::uint32_t SetAndFormat(CUDVDevice& device, const PasswordTarget& t, const SetRequest& r, HeldVolume& volume,
                           char letter, std::uint8_t* state)
{
    const bool format = r.formatSize != 0 && t.target == kSecureTarget;
    if (format) {
        const std::uint32_t a = HoldAndAuthorize(device, volume, letter, t.partition, state);
        if (a != kDovOk) return a;
        if (device.SetPartitionAttributes(t.partition, 0, 2) != 0) return kAttributesFailed;
    } else if (letter != '\0' && device.passThroughAllowed != 0) {
        const std::uint32_t held = volume.Hold(letter, device);
        if (held != kDovOk) return held;
    }
    // With a format this is the second proof: the one above served the attribute change, this one
    // precedes the password command. Without a format it is the first, and its lock state is the
    // one kept.
    const std::uint32_t a = Authorize(device, t.partition, state);
    if (a != kDovOk) return a;
    // A failed answer is not final. t still holds the status read on opening, where word 1 was 0,
    // so a non-zero word 1 now shows that the password was set and the remaining steps go on.
    // Rereading into t before this point would destroy that comparison.
    if (device.SecureSetPassword(t.partition, r.password->data(), r.length, r.size, nullptr, 0, format ? 1 : 0, 1) !=
            0 &&
        !PasswordCommandTook(device, t.partition, t, "DOV_SetPassword")) {
        return kSetFailed;
    }
    WaitForUnit(device, r.hidPause);
    if (format) {
        const std::uint32_t f = FormatPartition(device, r.formatSize, t.partition, r.label, r.exFat);
        if (f != kDovOk) return LoggedOut(device, t.partition, f);
        RefreshAfterChange(device, t.partition);
    }
    // The login made by the password command is kept through the format and given up only here;
    // without logoutAfter the partition stays logged in.
    return r.logoutAfter ? LogoutIfLoggedIn(device, t.partition) : kDovOk;
}

// The clean-up after a password change: attributes back (after a format), relock, the volume
// released, settling.
void Finish(CUDVDevice& device, const PasswordTarget& t, bool formatted, std::uint8_t state, HeldVolume& volume,
            char letter, bool untilSense = false)
{
    // Must come before the test of state, which it can fill in: if every earlier proof left 0xFF
    // and this one reads 1, the next line relocks. Relocking first would also let this proof open
    // the drive again.
    if (formatted) EndFormatMode(device, t.partition, &state);
    if (state == 1) RelockDevice(device);
    volume.Release();
    Settle(device, letter, untilSense);
}

}  // namespace

// Sets a first password only; one that exists already gives 49. All checks return directly because
// nothing has been held or proved yet, but from SetAndFormat on every result has to pass through
// Finish.
DWORD DOV_SetPassword(char token, DWORD target, const BYTE* password, DWORD length, DWORD format, const char* label,
                      BYTE logoutAfter, BYTE exFat)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (format > 1 || !ValidPassword(password, length)) return kDovBadArgument;
    CUDVDevice device;
    PasswordTarget t;
    std::uint32_t r = OpenPasswordTarget(token, target, device, &t, {.noSingleLun = true});
    if (r != kDovOk) return r;
    char letter = '\0';
    if ((r = TargetLetter(token, device, t, true, &letter)) != kDovOk) return r;
    if (t.Word(1) != 0) return kPasswordSet;
    std::uint32_t formatSize = 0;
    // Runs for target 1 even when format is 0, so a missing table entry or a set P parameter
    // refuses the call there too. The size is then dropped and the request carries 0.
    if (t.target == kSecureTarget && (r = SecureSizeForFormat(device, t, &formatSize)) != kDovOk) return r;
    const platform::SecureBytes buffer = PasswordBuffer(password, length);
    const bool formatted = format != 0 && t.target == kSecureTarget;
    const SetRequest request{&buffer,   length, t.Word(0), formatted ? formatSize : 0, label, exFat != 0,
                             logoutAfter != 0, 3000ms};
    std::uint8_t state = kStateUnread;
    HeldVolume volume;
    r = SetAndFormat(device, t, request, volume, letter, &state);
    Finish(device, t, formatted, state, volume, letter);
    return r;
}

DWORD DOV_Login(char token, DWORD target, const BYTE* password, DWORD length, DWORD mode)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (!ValidPassword(password, length) || mode > 1) return kDovBadArgument;
    CUDVDevice device;
    PasswordTarget t;
    std::uint32_t r = OpenPasswordTarget(token, target, device, &t);
    if (r != kDovOk) return r;
    char letter = '\0';
    // On a single LUN no letter is looked up, so no volume is held during the login.
    if ((r = TargetLetter(token, device, t, t.layoutCode != kSingleLunLayout, &letter)) != kDovOk) return r;
    if (t.Word(1) == 0) return kNoPassword;
    if (t.Word(2) != 0) return kLoggedIn;
    const platform::SecureBytes buffer = PasswordBuffer(password, length);
    std::uint8_t state = kStateUnread;
    HeldVolume volume;
    // The steps sit in a lambda so that each early return lands in r and Finish still relocks and
    // releases the volume.
    r = [&]() -> std::uint32_t {
        const std::uint32_t a = HoldAndAuthorize(device, volume, letter, t.partition, &state);
        if (a != kDovOk) return a;
        const auto flag = static_cast<std::uint8_t>(mode);
        // Sends 16 bytes whatever the length: a password of 6 bytes goes out followed by 10 zeros.
        // mode fills both login flags.
        if (device.SecureLogin(t.partition, buffer.data(), 16, nullptr, 0, 0, flag, flag, 0, 0, 0) != 0) {
            return LoginFailure(device, t.partition);
        }
        // A login the partition does not show (or whose status answer was lost) may still
        // have taken: the partition is logged out, best effort, before the failure.
        if (!device.GetDomainStatusFlag(t.partition)) {
            device.Logout(t.partition);
            return kLoginFailed;
        }
        RefreshAfterChange(device, t.partition);
        return kDovOk;
    }();
    Finish(device, t, false, state, volume, letter);
    return r;
}

DWORD DOV_Logout(char token, DWORD target, BYTE force)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (force > 1) return kDovBadArgument;
    CUDVDevice device;
    PasswordTarget t;
    std::uint32_t r = OpenPasswordTarget(token, target, device, &t);
    if (r != kDovOk) return r;
    char letter = '\0';
    // With force set the letter stays '\0', so the logout goes ahead without holding the volume
    // and cannot be refused by a failed hold.
    if ((r = TargetLetter(token, device, t, force == 0, &letter)) != kDovOk) return r;
    if (t.Word(1) == 0) return kNoPassword;
    if (t.Word(2) == 0) return kNotLoggedIn;
    std::uint8_t state = kStateUnread;
    HeldVolume volume;
    r = [&]() -> std::uint32_t {
        const std::uint32_t a = HoldAndAuthorize(device, volume, letter, t.partition, &state);
        if (a != kDovOk) return a;
        // For this command, statuses 1 and 2 become 53 and 56; status 4 and anything unrecognised
        // become 51.
        if (device.Logout(t.partition) != 0) return Refused(device, 0xA5, kNoPassword, 56, kLogoutFailed, kLogoutFailed);
        // An accepted command is not enough: a partition that still shows as logged in counts as a
        // failed logout.
        return device.GetDomainStatusFlag(t.partition) ? kLogoutFailed : kDovOk;
    }();
    Finish(device, t, false, state, volume, letter, true);
    return r;
}

// Neither holds a volume nor formats, so no letter is looked up and the clean-up is only the
// relock and the settling.
DWORD DOV_ChangePassword(char token, DWORD target, const BYTE* oldPassword, DWORD oldLength, const BYTE* newPassword,
                         DWORD newLength)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (!ValidPassword(oldPassword, oldLength) || !ValidPassword(newPassword, newLength)) return kDovBadArgument;
    CUDVDevice device;
    PasswordTarget t;
    std::uint32_t r = OpenPasswordTarget(token, target, device, &t);
    if (r != kDovOk) return r;
    if (t.Word(1) == 0) return kNoPassword;
    platform::SecureBytes buffer = PasswordBuffer(oldPassword, oldLength);
    // The command takes both passwords in one 32-byte block, the old one from byte 0 and the new
    // one from byte 16, each padded with zeros. A new password of 6 bytes fills bytes 16 to 21.
    std::memcpy(buffer.data() + 16, newPassword, newLength);
    std::uint8_t state = kStateUnread;
    r = Authorize(device, t.partition, &state);
    if (r == kDovOk && device.SecureChangePassword(t.partition, buffer.data(), 32, nullptr, 0, 0) != 0) {
        r = Refused(device, 0xA6, kNoPassword, 56, 57, kChangeFailed);
    }
    if (state == 1) RelockDevice(device);
    Settle(device, '\0', true);
    return r;
}

DWORD DOV_DisablePassword(char token, DWORD target, const BYTE* password, DWORD length)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (!ValidPassword(password, length)) return kDovBadArgument;
    CUDVDevice device;
    PasswordTarget t;
    // The ordinary status read is left out because the extended one below replaces it.
    std::uint32_t r = OpenPasswordTarget(token, target, device, &t, {.noSingleLun = true, .readStatus = false});
    if (r != kDovOk) return r;
    std::uint8_t extended[32] = {};
    if (device.GetPasswordStatusEx(t.partition, 0, extended, sizeof extended) != 0) return kDovTableUnreadable;
    // The first 16 bytes of the extended status stand in for the ordinary one, so Word works from
    // here on. Before this copy the words are all zero.
    std::memcpy(t.status, extended, sizeof t.status);
    if (PasswordFixed(extended)) return kDovNotInTable;
    if (t.Word(1) == 0) return kNoPassword;
    char letter = '\0';
    if ((r = TargetLetter(token, device, t, t.Word(2) != 0, &letter)) != kDovOk) return r;
    const platform::SecureBytes buffer = PasswordBuffer(password, length);
    std::uint8_t state = kStateUnread;
    r = Authorize(device, t.partition, &state);
    if (r == kDovOk) {
        if (device.SecureDisablePassword(t.partition, buffer.data(), length, nullptr, 0) != 0) {
            r = Refused(device, 0xA7, kNoPassword, 56, 57, kDisableFailed);
        } else if (device.GetPasswordStatus(t.partition, t.status) != 0) {
            r = kDovPageUnreadable;
        } else if (t.Word(1) != 0) {
            r = kDisableFailed;
        }
    }
    if (state == 1) RelockDevice(device);
    Settle(device, letter);
    return r;
}

// Asks for no old password, and for the secure partition always formats, so its file system is
// replaced. Length 0 with a null pointer removes the password instead of setting a new one.
DWORD DOV_ResetPassword(char token, DWORD target, const BYTE* newPassword, DWORD newLength, const char* label,
                        BYTE exFat)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (newLength > kMaxPassword || (newLength != 0 && !ValidPassword(newPassword, newLength)) ||
        (newLength == 0 && newPassword != nullptr)) {
        return kDovBadArgument;
    }
    CUDVDevice device;
    PasswordTarget t;
    // The hidden-area word is not read here; an absent area is caught below by a size word of 0.
    std::uint32_t r = OpenPasswordTarget(token, target, device, &t, {.hiddenWord = false});
    if (r != kDovOk) return r;
    const bool single = t.layoutCode == kSingleLunLayout;
    // A new password is required here because the format on a single LUN may first need a login
    // with it.
    if (single && t.target == kSecureTarget && newLength == 0) return kDovBadArgument;
    if (t.Word(1) == 0) return kNoPassword;
    if (t.target == kHiddenTarget && t.Word(0) == 0) return kDovNoArea;
    char letter = '\0';
    // Decides only whether the volume is held before the password command. The letter is looked up
    // regardless, since the format further down holds the volume too.
    const bool needsLetter = t.Word(2) != 0 || single;
    if ((r = TargetLetter(token, device, t, true, &letter)) != kDovOk) return r;
    std::uint32_t size = newLength != 0 ? t.Word(0) : 0;
    if (single && t.target == kSecureTarget) size = t.Word(1);
    std::uint32_t formatSize = 0;
    if (t.target == kSecureTarget && (r = SecureSizeForFormat(device, t, &formatSize)) != kDovOk) return r;
    // For the secure part of a single LUN, word 1 serves as a size: with words 0 and 1 at 1000 and
    // 400, both size and formatSize become 400. With equal words formatSize stays the table
    // entry's size.
    if (single && t.Word(0) != t.Word(1)) formatSize = t.Word(1);
    const platform::SecureBytes buffer = PasswordBuffer(newPassword, newLength);
    std::uint8_t state = kStateUnread;
    HeldVolume volume;
    r = [&]() -> std::uint32_t {
        if (needsLetter && letter != '\0' && device.passThroughAllowed != 0) {
            const std::uint32_t held = volume.Hold(letter, device);
            if (held != kDovOk) return held;
        }
        const bool secure = t.target == kSecureTarget;
        if (secure) {
            const std::uint32_t a = Authorize(device, t.partition, &state);
            if (a != kDovOk) return a;
            if (device.SetPartitionAttributes(t.partition, 0, 2) != 0) return kAttributesFailed;
        }
        const std::uint32_t a = Authorize(device, t.partition, &state);
        if (a != kDovOk) return a;
        // Word 1 was non-zero before the command, so only a new login can show that it took. If
        // the partition was logged in beforehand, the status proves nothing and the call fails
        // with 52 after a logout.
        if (device.SecureSetPassword(t.partition, buffer.data(), newLength, size, nullptr, 0, 1, 1) != 0 &&
            !PasswordCommandTook(device, t.partition, t, "DOV_ResetPassword")) {
            return kSetFailed;
        }
        WaitForUnit(device, 1000ms);
        // The new password is already in force, so the login uses it, and the volume is refreshed
        // before the format starts.
        if (single && secure && !device.GetDomainStatusFlag(t.partition)) {
            const std::uint32_t in = LogInUnlessLoggedIn(device, t.partition, buffer.data(), newLength);
            if (in != kDovOk) return in;
            RefreshAfterChange(device, t.partition);
            WaitForUnit(device, 3000ms);
        }
        if (secure) {
            if (letter != '\0' && device.passThroughAllowed != 0) {
                // When needsLetter was false this is the first hold; otherwise Hold is called
                // again on the same object.
                const std::uint32_t held = volume.Hold(letter, device);
                if (held != kDovOk) return held;
            }
            const std::uint32_t f = FormatPartition(device, formatSize, t.partition, label, exFat != 0);
            if (f != kDovOk) return LoggedOut(device, t.partition, f);
            RefreshAfterChange(device, t.partition);
        }
        // With a new password the partition ends logged out; after a removal this step is skipped.
        return newLength != 0 ? LogoutIfLoggedIn(device, t.partition) : kDovOk;
    }();
    // Target 1 counts as formatted whatever r says, so mode 1 is put back even when a step after
    // the change to mode 2 failed.
    Finish(device, t, t.target == kSecureTarget, state, volume, letter);
    return r;
}
