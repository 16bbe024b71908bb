// Changes of a domain as a whole: its write protection, its file system and the return of
// its passwords to a fresh master.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "families/f3111/FamilySettings.h"
#include "families/f3111/api/DomainChecks.h"
#include "families/f3111/api/DomainVolume.h"
#include "families/f3111/api/Dov32Api.h"
#include "families/f3111/api/Dov32Codes.h"
#include "families/f3111/api/ResetSlot.h"
#include "families/f3111/api/SdkState.h"
#include "families/f3111/api/SessionCall.h"
#include "platform/SecureBytes.h"

namespace f3111 {
namespace {

constexpr std::uint8_t kSelectorStored = 0x00;
constexpr std::uint8_t kSelectorInForce = 0x50;
constexpr std::uint32_t kMaxLabel = 11;
constexpr std::size_t kMaxLoginLength = 136;
constexpr std::uint8_t kResetUser = 253;
constexpr std::uint8_t kMasterUser = 0;
constexpr std::uint8_t kResetSlot = 3;
constexpr std::uint8_t kVolumeKind = If2rSlot::kVolumeKind;

// Up to 11 characters of the label, to its first NUL; empty for a length of 0.
std::string Label(const unsigned char* label, unsigned int length)
{
    if (label == nullptr || length == 0) return {};
    const auto* text = reinterpret_cast<const char*>(label);
    // The label need not end in a NUL, as strnlen stops at the given length or at 11, whichever is
    // smaller. Five bytes holding DATA and a NUL give a label of 4 characters.
    return std::string(text, strnlen(text, length < kMaxLabel ? length : kMaxLabel));
}

// Any file system type other than 0 means exFAT, and 0 means FAT. The units come from the domain
// table, but the size is the caller's: one caller passes the table's size and the other the reset
// slot's. Both check kind and protection and hold the volume before they get here.
std::uint32_t Format(CUDVDevice& device, std::uint8_t* block, std::uint32_t sectors, const std::string& label,
                     const DomainTable& table, int fileSystemType)
{
    const DOV32FormatUnits units{table.UnitSize(), table.AccessUnit()};
    const std::uint32_t formatted = fileSystemType != 0 ? device.FormatExFat(block, sectors, label.c_str(), units)
                                                        : device.FormatFat(block, sectors, label.c_str(), units);
    return formatted == 0 ? kDovOk : kDovFormatFailed;
}

// The two write-protection setters: the stored setting and the protection in force set to
// value (both), or only the protection in force lifted (temporary).
enum class Protect { kBoth, kLiftInForce };

// The protection commands of a change; false when one failed.
bool SendProtection(CUDVDevice& device, std::uint8_t* block, Protect what, std::uint8_t value)
{
    // Lifting touches the protection in force alone; the stored setting keeps its value, and the
    // value argument is not used.
    if (what == Protect::kLiftInForce) return device.SetWriteProtect(block, 0, kSelectorInForce) == 0;
    // The stored setting goes first. If that command fails, the protection in force is not sent at
    // all.
    return device.SetWriteProtect(block, value, kSelectorStored) == 0 &&
           device.SetWriteProtect(block, value, kSelectorInForce) == 0;
}

// After a failed change the drive may have done a command whose answer was lost: what the
// change touched goes back to what it was, so that a failure never leaves the domain more
// open than it found it.
void PutBack(CUDVDevice& device, std::uint8_t* block, Protect what, bool stored, bool inForce)
{
    // The answers are not looked at, since the caller already has a failure to report. A lift did
    // not touch the stored setting, so that is restored only for a change of both.
    if (what == Protect::kBoth) device.SetWriteProtect(block, stored ? 1 : 0, kSelectorStored);
    device.SetWriteProtect(block, inForce ? 1 : 0, kSelectorInForce);
}

// Both setters run through here. The volume is looked up before the session's work, held once the
// table shows that a change is needed, and released after the session's work has ended. The change
// itself is sent, read back from the table and undone if the table does not show it.
unsigned int ChangeWriteProtect(char token, Handle* handle, std::uint8_t value, unsigned char byForce, Protect what)
{
    const std::uint32_t checked = SessionCall::Check(token, handle);
    if (checked != kDovOk) return checked;
    if (value > 1 || byForce > 1) return kDovBadArgument;
    SessionCall call(handle);
    std::uint8_t info[528] = {};
    const std::uint32_t prepared = call.Prepare(token, Profile::kFull, info);
    if (prepared != kDovOk) return prepared;
    DomainVolume volume(call.Device());
    // With byForce set to 1 the host's volume is neither looked up, held nor waited for. The same
    // goes for a domain that has no host volume.
    const bool handleVolume = byForce == 0 && DomainVolume::HostVolume(handle->byDomainIndex);
    if (handleVolume) {
        const std::uint32_t found = volume.Find(token, handle->byDomainIndex);
        if (found != kDovOk) return found;
    }
    const std::uint32_t failed = what == Protect::kBoth ? kDovWriteProtectFailed : kDovLiftProtectFailed;
    // Set inside the session's work and read after it. It stays 0 when the table could not be
    // read, so the wait at the end is skipped in that case.
    std::uint8_t kind = 0;
    std::uint32_t result = call.Run(Refresh::kAlways, [&]() -> std::uint32_t {
        DomainTable table;
        if (call.ReadTable(&table) != kDovOk || table.DomainSize() == 0) return kDovPageUnreadable;
        kind = table.Kind();
        if (kind != 1 && kind != 2) return kDovNotKindOneSession;
        const bool inForce = table.ProtectionInForce();
        const bool stored = table.ProtectionSet();
        // A domain already in the wanted state succeeds without a hold or a command. For value 1,
        // protection in force but not stored still counts as a change, because both must match; a
        // lift looks at the protection in force alone.
        if (what == Protect::kLiftInForce ? !inForce : inForce == (value != 0) && stored == (value != 0)) {
            return kDovOk;
        }
        if (handleVolume) {
            // The hold comes after the checks, so a refused call does not disturb the volume, and
            // before the first protection command, so the host is not using the volume while its
            // protection changes.
            const std::uint32_t held = volume.Hold(token);
            if (held != kDovOk) return held;
        }
        CUDVDevice& device = call.Device();
        // The old state was copied into inForce and stored above, because this second read
        // overwrites the table that PutBack would otherwise need.
        const bool sent = SendProtection(device, call.Block(), what, value);
        const bool read = sent && call.ReadTable(&table) == kDovOk;
        const bool applied =
            read && (what == Protect::kLiftInForce
                         ? !table.ProtectionInForce()
                         : table.ProtectionInForce() == (value != 0) && table.ProtectionSet() == (value != 0));
        if (applied) return kDovOk;
        PutBack(device, call.Block(), what, stored, inForce);
        // A change that was sent but could not be read back is reported as an unreadable page. A
        // refused command, or a table that shows the wrong state, gives the setter's own failure
        // code.
        return sent && !read ? kDovPageUnreadable : failed;
    });
    // Runs on success and on failure alike; with no volume held it simply returns success. It must
    // come before WaitReady, which points the device back at the letter without the volume's
    // handle.
    const std::uint32_t released = volume.Unhold();
    if (handleVolume && kind == kVolumeKind) volume.WaitReady(token);
    // A failed release is reported only if the change itself succeeded, so it does not hide an
    // earlier error. SessionResult then turns a failed unlock into success and folds the open,
    // lock and dismount codes into one.
    if (result == kDovOk) result = released;
    return DomainVolume::SessionResult(result);
}

// The checks of the reset on the device before any session: 0, or the API's code.
std::uint32_t CheckResetDomain(CUDVDevice& device, const std::uint8_t* info, std::uint8_t domain, If2rSlot& slot)
{
    if (device.ReadIf2rPage(slot.page) != 0) return kDovPageUnreadable;
    // The layout code in the INFO page is judged together with the slot page just read, so info
    // must have been filled when the device was opened.
    return CheckResetSlot(info[kModeByte], domain, slot);
}

void ReportPersonalPasswordError(CUDVDevice& device)
{
    std::uint32_t word = 0;
    if (device.U32SS__GetPublicU32ErrorCode(kResetSlot, &word) != 0) std::printf("U32SS__GetPublicU32ErrorCode\n");
    // One word carries two codes: the low 16 bits are the current one and the high 16 bits the
    // latest. A word of 0x40050003 prints 0x0003 and then 0x4005.
    std::printf("The Current Public U32 Error Code 0x%04x and\n the Latest Public U32 Error Code 0x%04x are not expected!",
                word & 0xFFFF, word >> 16);
}

// The master session's work after the storage reset: passwords, login, a new file system.
// The result it sets: a failure, or a volume domain's format; none when a domain without a
// volume was logged in.
std::optional<std::uint32_t> PrepareMaster(CUDVDevice& device, std::uint8_t* block, char token,
                                           const If2rSlot& slot, DomainVolume& volume,
                                           const platform::SecureBytes& factory, const unsigned char* disk,
                                           unsigned int diskLength, const unsigned char* personal,
                                           unsigned int personalLength, const std::string& label, int fileSystemType)
{
    // A missing or empty personal password skips this step, and the domain goes on without one
    // being set. A refusal ends the work before the disk password is changed.
    if (personal != nullptr && personalLength != 0 &&
        device.SetMasterPersonalPassword(block, personal, personalLength) != 0) {
        ReportPersonalPasswordError(device);
        return kDovPersonalPasswordFailed;
    }
    const bool newDisk = disk != nullptr && diskLength != 0;
    // From the factory digits the reset left, also when the new password is those digits.
    if (newDisk && device.ChangeDiskPassword(block, factory.data(), static_cast<std::uint32_t>(factory.size()), disk,
                                             diskLength) != 0) {
        return kDovChangePasswordFailed;
    }
    // The login takes the password to its first NUL (at most 136 bytes), never past its length.
    const unsigned char* login = newDisk ? disk : factory.data();
    // The limit is the smaller of the password's length and 136, so a password without a NUL is
    // not read past its end. Ten bytes with a NUL at index 8 log in with 8.
    const auto loginLength = static_cast<std::uint32_t>(
        strnlen(reinterpret_cast<const char*>(login),
                std::min<std::size_t>(newDisk ? diskLength : factory.size(), kMaxLoginLength)));
    if (device.Login(block, login, loginLength, 0, 0, 0, 1, 1) != 0) return kDovLoginFailed;
    // No value here leaves the caller's result as it stands, so an earlier storage reset failure
    // is still reported after a good login.
    if (slot.Kind() != kVolumeKind) return std::nullopt;

    // The table is read after the login so that it shows the state the format will meet. A domain
    // without a disk password passes the login test below; a locked one must show the login.
    DomainTable table;
    if (device.ReadDomainTable(block, table.raw.bytes) != 0 || table.DomainSize() == 0) return kDovPageUnreadable;
    if (table.Kind() != kVolumeKind) return kDovNotVolumeDomain;
    if (table.ProtectionInForce()) return kDovWriteProtected;
    if (table.Locked() && !table.LoggedIn()) return kDovNotLoggedIn;
    const std::uint32_t held = volume.Hold(token);
    if (held != kDovOk) return held;
    // The size comes from the reset slot, while the unit sizes come from the table just read.
    const std::uint32_t formatted = Format(device, block, slot.FormatSize(), label, table, fileSystemType);
    // The volume is released and the unit waited for whether or not the format worked. The
    // format's result is the answer, not the release's.
    volume.Unhold();
    volume.WaitReady(token);
    return formatted;
}

}  // namespace

unsigned int DOV_SS_SetWriteProtect(char tokenDriveIdentifier, Handle* handle, unsigned char bySetValue_of_WriteProtect,
                                    unsigned char byForce)
{
    // The one value is used for both the stored setting and the protection in force.
    return ChangeWriteProtect(tokenDriveIdentifier, handle, bySetValue_of_WriteProtect, byForce, Protect::kBoth);
}

unsigned int DOV_SS_DisableWriteProtect_Temporarily(char tokenDriveIdentifier, Handle* handle, unsigned char byForce)
{
    return ChangeWriteProtect(tokenDriveIdentifier, handle, 0, byForce, Protect::kLiftInForce);
}

// Reports the state without changing it. After a temporary lift the protection is stored but not
// in force, and the outputs are then writable 1 and set value 0: the set value is 1 only when both
// bits are set.
unsigned int DOV_SS_GetWriteProtect(char tokenDriveIdentifier, Handle* handle,
                                    unsigned char* pbySetValue_of_WriteProtect, int* piIsCurrectWritable)
{
    const std::uint32_t checked = SessionCall::Check(tokenDriveIdentifier, handle);
    if (checked != kDovOk) return checked;
    // Both pointers are checked before either is written. From then on a failed call leaves both
    // outputs at 0.
    if (pbySetValue_of_WriteProtect == nullptr || piIsCurrectWritable == nullptr) return kDovBadArgument;
    *pbySetValue_of_WriteProtect = 0;
    *piIsCurrectWritable = 0;
    SessionCall call(handle);
    const std::uint32_t prepared = call.Prepare(tokenDriveIdentifier, Profile::kPlain);
    if (prepared != kDovOk) return prepared;
    return call.Run(Refresh::kOnSuccess, [&]() -> std::uint32_t {
        DomainTable table;
        if (call.ReadTable(&table) != kDovOk || table.DomainSize() == 0) return kDovPageUnreadable;
        if (table.Kind() != 1 && table.Kind() != 2) return kDovNotKindOneSession;
        *piIsCurrectWritable = table.ProtectionInForce() ? 0 : 1;
        *pbySetValue_of_WriteProtect = table.ProtectionInForce() && table.ProtectionSet() ? 1 : 0;
        return kDovOk;
    });
}

unsigned int DOV_SS_FormatPartition(char tokenDriveIdentifier, Handle* handle, const unsigned char* p_byVolumeLabel,
                                    unsigned int dwLengthVolumeLabel, int fileSystemType)
{
    const std::uint32_t checked = SessionCall::Check(tokenDriveIdentifier, handle);
    if (checked != kDovOk) return checked;
    // A null label is refused even with a length of 0. To format without a label, pass a valid
    // pointer and a length of 0.
    if (p_byVolumeLabel == nullptr || dwLengthVolumeLabel > kMaxLabel) return kDovBadArgument;
    const std::string label = Label(p_byVolumeLabel, dwLengthVolumeLabel);
    SessionCall call(handle);
    std::uint8_t info[528] = {};
    const std::uint32_t prepared = call.Prepare(tokenDriveIdentifier, Profile::kFull, info);
    if (prepared != kDovOk) return prepared;
    DomainVolume volume(call.Device());
    // A format needs the volume, so unlike the protection change there is no force argument to
    // skip this lookup.
    const std::uint32_t found = volume.Find(tokenDriveIdentifier, handle->byDomainIndex);
    if (found != kDovOk) return found;
    std::uint8_t kind = 0;
    std::uint32_t result = call.Run(Refresh::kAlways, [&]() -> std::uint32_t {
        DomainTable table;
        if (call.ReadTable(&table) != kDovOk) return kDovPageUnreadable;
        // The table must belong to the handle's own user and domain. This is tested before the
        // destructive step, so that a table of another session cannot supply the size to format.
        if (table.SessionUser() != handle->byUserIndex || table.SessionDomain() != handle->byDomainIndex ||
            table.DomainSize() == 0) {
            return kDovPageUnreadable;
        }
        kind = table.Kind();
        if (kind != kVolumeKind) return kDovNotVolumeDomain;
        if (table.ProtectionInForce()) return kDovWriteProtected;
        // The login is required here even if no disk password is set, unlike in the reset, where a
        // domain that is not locked may pass without it.
        if (!table.LoggedIn()) return kDovNotLoggedIn;
        const std::uint32_t held = volume.Hold(tokenDriveIdentifier);
        if (held != kDovOk) return held;
        return Format(call.Device(), call.Block(), table.DomainSize(), label, table, fileSystemType);
    });
    // The same ending as in ChangeWriteProtect: release, wait for a volume domain, and let a
    // release error count only if the format succeeded.
    const std::uint32_t released = volume.Unhold();
    if (kind == kVolumeKind) volume.WaitReady(tokenDriveIdentifier);
    if (result == kDovOk) result = released;
    return DomainVolume::SessionResult(result);
}

// The reset takes two sessions on the same slot. The first, as user 253, resets the secure
// storage; the second, as user 0, sets the passwords, logs in and formats a volume domain.
// Arguments and the device's state are checked before the first session, because the storage reset
// cannot be undone here.
unsigned int DOV_DD_ResetPassword(char tokenDriveIdentifier, unsigned char byDomainIndex,
                                  const unsigned char* p_byNewMasterDiskPassword,
                                  unsigned int dwLengthNewMasterDiskPassword,
                                  const unsigned char* p_byNewMasterPersonPassword,
                                  unsigned int dwLengthNewMasterPersonPassword, const unsigned char* p_byVolumeLabel,
                                  unsigned int dwLengthVolumeLabel, int fileSystemType)
{
    if (!Sdk().initialised) return kDovNotStarted;
    if (!IsLetterToken(tokenDriveIdentifier)) return kDovBadArgument;
    // These digits serve three purposes: they open both sessions, they are the old password in the
    // change of the disk password, and the new personal password is compared with them.
    const std::optional<platform::SecureBytes> factory = FactoryDiskPassword();
    if (!factory) return kDovPageUnreadable;
    // A length without its bytes is refused rather than read from a null pointer.
    if ((p_byNewMasterDiskPassword == nullptr && dwLengthNewMasterDiskPassword != 0) ||
        (p_byNewMasterPersonPassword == nullptr && dwLengthNewMasterPersonPassword != 0)) {
        return kDovBadArgument;
    }
    // A length of 0 means that no new disk password is wanted, and the master then logs in with
    // the factory digits.
    if (dwLengthNewMasterDiskPassword != 0 && !ValidPassword(p_byNewMasterDiskPassword, dwLengthNewMasterDiskPassword)) {
        return kDovBadArgument;
    }
    if (dwLengthNewMasterPersonPassword != 0) {
        if (!ValidPassword(p_byNewMasterPersonPassword, dwLengthNewMasterPersonPassword)) return kDovBadArgument;
        // The personal password must differ from the factory digits. The lengths are compared
        // first, so memcmp reads no more bytes than both buffers hold.
        if (dwLengthNewMasterPersonPassword == factory->size() &&
            std::memcmp(p_byNewMasterPersonPassword, factory->data(), factory->size()) == 0) {
            return kDovBadArgument;
        }
    }
    if (p_byVolumeLabel == nullptr || dwLengthVolumeLabel > kMaxLabel) return kDovBadArgument;

    CUDVDevice device;
    std::uint8_t info[528] = {};
    const std::uint32_t prepared = OpenTokenDevice(tokenDriveIdentifier, device, Profile::kFull, info);
    if (prepared != kDovOk) return prepared;
    If2rSlot slot;
    // The last check before a session is opened. A refusal here leaves the domain as it was.
    const std::uint32_t state = CheckResetDomain(device, info, byDomainIndex, slot);
    if (state != kDovOk) return state;

    std::uint8_t key[SessionCall::kKeySize];
    std::uint8_t block[SessionCall::kBlockSize] = {};
    // The key and the session block hold secrets on the stack. Every return after this point has
    // to call wipe first, including any that is added later.
    const auto wipe = [&] {
        platform::SecureWipe(key, sizeof key);
        platform::SecureWipe(block, sizeof block);
    };
    if (!GetDeviceAuthKey(key)) {
        wipe();
        return kDovPageUnreadable;
    }
    std::uint32_t result = HandshakeSession(device, key, *factory, kResetUser, byDomainIndex, kResetSlot, 0, block);
    if (result != kDovOk) {
        wipe();
        return result;
    }
    // A refused storage reset is the call's answer unless a later step sets one.
    if (device.ResetSecureStorage(block) != 0) result = kDovStorageResetFailed;
    // Ends the reset session with fields taken from its own block. This must succeed before the
    // second handshake, which uses the same slot and writes the same block.
    if (device.SendSessionBlock(block[29], block[30], block[31], block + 64, block + 96) != 0) {
        wipe();
        return kDovReleaseFailed;
    }

    DomainVolume volume(device);
    // For domains 0 to 2 the letter is looked up between the sessions, so a failed lookup returns
    // with no session left to release.
    if (byDomainIndex <= 2) {
        const std::uint32_t found = volume.Find(tokenDriveIdentifier, byDomainIndex);
        if (found != kDovOk) {
            wipe();
            return found;
        }
    }
    // The factory digits open this session too, as no new password has been set yet.
    const std::uint32_t opened =
        HandshakeSession(device, key, *factory, kMasterUser, byDomainIndex, kResetSlot, 0, block);
    if (opened != kDovOk) {
        wipe();
        return opened;
    }
    const std::optional<std::uint32_t> master =
        PrepareMaster(device, block, tokenDriveIdentifier, slot, volume, *factory, p_byNewMasterDiskPassword,
                      dwLengthNewMasterDiskPassword, p_byNewMasterPersonPassword, dwLengthNewMasterPersonPassword,
                      Label(p_byVolumeLabel, dwLengthVolumeLabel), fileSystemType);
    // A value from PrepareMaster replaces even a storage reset failure; without a value that
    // failure stays the answer.
    if (master) result = *master;
    device.SetDomainFlag(block, 1);
    // The block must still be intact here, so the wipe comes after it. A failed release overrides
    // any earlier result, success included.
    if (device.SendSessionBlock(block[29], block[30], block[31], block + 64, block + 96) != 0) {
        result = kDovReleaseFailed;
    }
    wipe();
    return result;
}

}  // namespace f3111
