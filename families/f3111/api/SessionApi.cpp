// Opening and closing secure sessions, freeing sessions left behind, and the domain status.
#include <array>
#include <cstring>

#include "families/f3111/FamilySettings.h"
#include "families/f3111/api/Dov32Api.h"
#include "families/f3111/api/Dov32Codes.h"
#include "families/f3111/api/SdkState.h"
#include "families/f3111/api/SessionCall.h"
#include "platform/SecureBytes.h"

namespace f3111 {
namespace {

constexpr std::uint32_t kStatusSize = 512;
// Caps the slot count the drive reports, so that the loops over the table stay inside the part of
// the page that holds slots.
constexpr std::uint32_t kMaxStatusSlots = 4;
constexpr std::uint32_t kLongPassword = 512;  // the built-in user's; others below 137
constexpr std::uint8_t kAnySlot = 255;

// The drive's session-slot table: the slot count, then 4 bytes per slot from byte 16
// (flags, non-zero in use, bit 7 releasable by anyone; user; domain).
struct SecureStatus {
    std::array<std::uint8_t, kStatusSize> bytes{};
    // Wiping in the destructor covers each return path of the functions that hold a SecureStatus.
    ~SecureStatus() { platform::SecureWipe(bytes.data(), bytes.size()); }
    // The reported count is clamped: a first byte of 200 gives 4, so the highest byte the
    // accessors reach in a loop is 18 + 4 * 3 = 30. The accessors check no range themselves, so
    // callers keep i below Count().
    std::uint32_t Count() const { return bytes[0] < kMaxStatusSlots ? bytes[0] : kMaxStatusSlots; }
    std::uint8_t Flags(std::uint32_t i) const { return bytes[16 + 4 * i]; }
    std::uint8_t User(std::uint32_t i) const { return bytes[17 + 4 * i]; }
    std::uint8_t Domain(std::uint32_t i) const { return bytes[18 + 4 * i]; }
};

// The drive's own error number is dropped; a non-zero answer becomes the one code
// kDovStatusUnreadable.
std::uint32_t ReadStatus(CUDVDevice& device, SecureStatus& status)
{
    return device.ReadSecureStatus(status.bytes.data(), kStatusSize) == 0 ? kDovOk : kDovStatusUnreadable;
}

// The personal password, or the factory disk password when none is given.
std::optional<platform::SecureBytes> PersonalSecret(const unsigned char* password, unsigned int length)
{
    // Both the pointer and the length must be given; a pointer with length 0 counts as no password
    // and takes the factory path.
    if (password != nullptr && length != 0) return platform::SecureBytes(password, password + length);
    return FactoryDiskPassword();
}

}  // namespace

// The handle is input as well as output: its user index, domain index and termination flag choose
// the session, and its cipher text receives the result. HandshakeSession fills the block, then
// HandOverSession encrypts that block into the handle.
unsigned int DOV_DD_EstablishSession(char tokenDriveIdentifier, Handle* handle,
                                     unsigned int dwDOV32SSHandleInfoStructSize,
                                     const unsigned char* p_byPersonalPassword, unsigned int dwLengthPersonalPassword)
{
    if (!Sdk().initialised) return kDovNotStarted;
    if (!IsLetterToken(tokenDriveIdentifier)) return kDovBadArgument;
    if (handle == nullptr ||
        CUDVDevice_U32::CheckSessionIndexes(handle->byUserIndex, handle->byDomainIndex) != 0) {
        return kDovBadSessionIndex;
    }
    // The size is compared before the cipher text is written, so a caller whose structure has
    // another layout is refused before its memory is changed.
    if (dwDOV32SSHandleInfoStructSize != Handle::kSize) return kDovBadArgument;
    // Without the bytes or without a length the factory digits stand in (PersonalSecret).
    if (p_byPersonalPassword != nullptr && dwLengthPersonalPassword != 0) {
        // Lengths 1 to 136 pass and so does exactly 512; 137, 511 and 513 are refused.
        if (dwLengthPersonalPassword >= 137 && dwLengthPersonalPassword != kLongPassword) return kDovBadArgument;
    }
    // The flag goes to the drive as a byte in the handshake, so only 0 and 1 are let through.
    if (handle->byMaliciousTerminationSupported > 1) return kDovBadArgument;

    CUDVDevice device;
    const std::uint32_t opened = OpenTokenDevice(tokenDriveIdentifier, device, Profile::kPlain);
    if (opened != kDovOk) return opened;
    std::uint8_t key[SessionCall::kKeySize];
    std::uint8_t block[SessionCall::kBlockSize] = {};
    // This is the answer when the key or the personal secret is missing, since the handshake that
    // would replace it is then skipped.
    std::uint32_t result = kDovPageUnreadable;
    const std::optional<platform::SecureBytes> personal =
        PersonalSecret(p_byPersonalPassword, dwLengthPersonalPassword);
    if (GetDeviceAuthKey(key) && personal) {
        result = HandshakeSession(device, key, *personal, handle->byUserIndex, handle->byDomainIndex, kAnySlot,
                                  handle->byMaliciousTerminationSupported, block);
    }
    // The hand-over needs the block the handshake filled, so it runs only after success; its own
    // result then replaces the handshake's.
    if (result == kDovOk) result = HandOverSession(device, key, block, handle);
    // No return stands between filling the key and these wipes, so success and failure both pass
    // through them. A new early return in between would leave key material on the stack.
    platform::SecureWipe(key, sizeof key);
    platform::SecureWipe(block, sizeof block);
    return result;
}

unsigned int DOV_SS_ReleaseSecureSession(char tokenDriveIdentifier, Handle* handle,
                                         unsigned int dwDOV32SSHandleInfoStructSize)
{
    // A null handle answers kDovBadSessionIndex here, as in DOV_DD_EstablishSession, instead of
    // the default code of Check.
    const std::uint32_t checked = SessionCall::Check(tokenDriveIdentifier, handle, kDovBadSessionIndex);
    if (checked != kDovOk) return checked;
    if (dwDOV32SSHandleInfoStructSize != Handle::kSize) return kDovBadArgument;
    SessionCall call(handle);
    const std::uint32_t prepared = call.Prepare(tokenDriveIdentifier, Profile::kPlain);
    if (prepared != kDovOk) return prepared;
    // On success the handle is rewritten to decrypt to a block of zeros.
    return call.Run(Refresh::kOnSuccess, [&]() -> std::uint32_t {
        SecureStatus status;
        if (ReadStatus(call.Device(), status) != kDovOk) return kDovStatusUnreadable;
        bool held = false;
        // The search matches user and domain among slots in use and stops at the first hit. The
        // release below takes its slot number from the decrypted block, not from i.
        for (std::uint32_t i = 0; i < status.Count() && !held; ++i) {
            held = status.Flags(i) != 0 && status.User(i) == call.User() && status.Domain(i) == call.Domain();
        }
        if (!held) return kDovNoFreeSlot;
        std::uint8_t* block = call.Block();
        // Slot, user and domain are read out of the block itself, so the block must be wiped after
        // this send and not before it.
        if (call.Device().SendSessionBlock(call.Slot(), call.User(), call.Domain(), block + 64, block + 96) != 0) {
            return kDovReleaseFailed;
        }
        handle->iIsNeedRelease = 0;
        platform::SecureWipe(block, SessionCall::kBlockSize);
        return kDovOk;
    });
}

// Needs no handle: the session is found through the drive's slot table by domain and user, and the
// first matching slot that carries bit 7 is released.
unsigned int DOV_DD_MaliciouslyReleaseTheRelatedSecureSession(char tokenDriveIdentifier, unsigned short byDomainIndex,
                                                              unsigned short byUserIndex)
{
    if (!Sdk().initialised) return kDovNotStarted;
    if (!IsLetterToken(tokenDriveIdentifier)) return kDovBadArgument;
    CUDVDevice device;
    const std::uint32_t opened = OpenTokenDevice(tokenDriveIdentifier, device, Profile::kPlain);
    if (opened != kDovOk) return opened;
    SecureStatus status;
    if (ReadStatus(device, status) != kDovOk) return kDovStatusUnreadable;
    if (status.Count() == 0) return kDovNoReleasableSession;
    for (std::uint32_t i = 0; i < status.Count(); ++i) {
        // Flags of 0x81 pass the bit test and 0x01 does not. The indexes are compared at their
        // full 16 bits, so a value above 255 matches no slot instead of being cut down to a byte.
        if ((status.Flags(i) & 0x80) == 0 || status.Domain(i) != byDomainIndex || status.User(i) != byUserIndex) {
            continue;
        }
        const std::array<std::uint8_t, kStatusSize> zeros{};
        // The index is below 4 here, so the cast to a byte loses nothing. The function returns
        // after this one release, whether or not it succeeded.
        return device.ReleaseSession(static_cast<std::uint8_t>(i), zeros.data(), kStatusSize) == 0 ? kDovOk
                                                                                                 : kDovReleaseFailed;
    }
    return kDovNoReleasableSession;
}

unsigned int DOV_DD_ListSecureSessions(char tokenDriveIdentifier, _TUDV32SessionList* list)
{
    if (!Sdk().initialised) return kDovNotStarted;
    if (!IsLetterToken(tokenDriveIdentifier) || list == nullptr) return kDovBadArgument;
    CUDVDevice device;
    const std::uint32_t opened = OpenTokenDevice(tokenDriveIdentifier, device, Profile::kPlain);
    if (opened != kDovOk) return opened;
    SecureStatus status;
    if (ReadStatus(device, status) != kDovOk) return kDovStatusUnreadable;
    // Clearing starts dwCount at 0 and leaves unused entries zero. It comes after the status read,
    // so an earlier failure leaves the caller's list as it was.
    std::memset(list, 0, sizeof *list);
    for (std::uint32_t i = 0; i < status.Count(); ++i) {
        // Free slots are skipped and the rest packed together: with slots 0 and 2 in use, entries
        // 0 and 1 are filled and dwCount ends at 2. The slot number itself is not reported.
        if (status.Flags(i) == 0) continue;
        list->entries[list->dwCount++] = {1, status.Domain(i), status.User(i),
                                          static_cast<std::uint8_t>((status.Flags(i) & 0x80) != 0 ? 1 : 0)};
    }
    return kDovOk;
}

unsigned int DOV_SS_GetDomainStatus(char tokenDriveIdentifier, Handle* handle, _TUDV32DomainInfo* pDOV32DomainInfo)
{
    const std::uint32_t checked = SessionCall::Check(tokenDriveIdentifier, handle);
    if (checked != kDovOk) return checked;
    // The caller must set the structure size before the call; it is checked before anything is
    // written into the record.
    if (pDOV32DomainInfo == nullptr || pDOV32DomainInfo->dwDOV32DomainInfoStructSize != _TUDV32DomainInfo::kSize) {
        return kDovBadArgument;
    }
    _TUDV32DomainInfo& info = *pDOV32DomainInfo;
    // The reset also clears the size the caller set, so it is put back at once. A failure after
    // this point leaves the old contents gone.
    info = {};
    info.dwDOV32DomainInfoStructSize = _TUDV32DomainInfo::kSize;
    SessionCall call(handle);
    const std::uint32_t prepared = call.Prepare(tokenDriveIdentifier, Profile::kFull);
    if (prepared != kDovOk) return prepared;
    return call.Run(Refresh::kOnSuccess, [&]() -> std::uint32_t {
        DomainTable table;
        if (call.ReadTable(&table) != kDovOk) return kDovPageUnreadable;
        info.dwDomainSize = table.DomainSize();
        info.dwDomainUnitSize = table.UnitSize();
        info.dwDomainAccessUnitSize = table.U32(8);
        // The three sizes are already filled in here; the lock, login and attempt fields keep the
        // zeros from the reset.
        if (table.Kind() == 3 || !table.Locked()) return kDovOk;
        // Reached only by a locked domain whose kind is not 3. Kinds 1 and 2 go on, a locked kind
        // 4 fails here, while an unlocked kind 4 has already answered kDovOk above.
        if (table.Kind() != 1 && table.Kind() != 2) return kDovBadArgument;
        info.iIsDomainlocked = 1;
        info.iIsLogin = table.LoggedIn() ? 1 : 0;
        info.iIsCreateUser = table.UserCreated() ? 1 : 0;
        info.iIsReadOnlyForUser = table.UserReadOnly() ? 1 : 0;
        info.dwCurrentNOA = table.Attempts();
        info.dwMaximumNOA = table.MaxAttempts(table.Kind());
        return kDovOk;
    });
}

}  // namespace f3111
