// Opening and closing secure sessions, freeing sessions left behind, and the domain status.
#include <array>
#include <cstring>

#include "families/f3111/FamilySettings.h"
#include "families/f3111/api/Dov32Api.h"
#include "families/f3111/api/Dov32Codes.h"
#include "families/f3111/api/SdkState.h"
#include "families/f3111/api/SessionCall.h"
#include "platform/SecureBytes.h"
#include "sdk/crypto/CSHA2.h"

namespace f3111 {
namespace {

constexpr std::uint32_t kStatusSize = 512;
constexpr std::uint32_t kMaxStatusSlots = 4;
constexpr std::uint32_t kLongPassword = 512;  // the built-in user's; others below 137
constexpr std::uint8_t kAnySlot = 255;

// The drive's session-slot table: the slot count, then 4 bytes per slot from byte 16
// (flags, non-zero in use, bit 7 releasable by anyone; user; domain).
struct SecureStatus {
    std::array<std::uint8_t, kStatusSize> bytes{};
    ~SecureStatus() { platform::SecureWipe(bytes.data(), bytes.size()); }
    std::uint32_t Count() const { return bytes[0] < kMaxStatusSlots ? bytes[0] : kMaxStatusSlots; }
    std::uint8_t Flags(std::uint32_t i) const { return bytes[16 + 4 * i]; }
    std::uint8_t User(std::uint32_t i) const { return bytes[17 + 4 * i]; }
    std::uint8_t Domain(std::uint32_t i) const { return bytes[18 + 4 * i]; }
};

std::uint32_t ReadStatus(CUDVDevice& device, SecureStatus& status)
{
    return device.ReadSecureStatus(status.bytes.data(), kStatusSize) == 0 ? kDovOk : kDovStatusUnreadable;
}

std::uint32_t HandshakeResult(std::uint32_t result)
{
    switch (result) {
    case 0: return kDovOk;
    case 17: case 18: return kDovPageUnreadable;
    case 19: return kDovNoFreeSlot;
    case 21: return kDovSlotRefused;
    case 22: return kDovSlotTaken;
    default: return kDovSessionFailed;
    }
}

// SHA-256 of the personal password, or of the factory disk password when none is given.
bool PersonalDigest(const unsigned char* password, unsigned int length, std::uint8_t* digest)
{
    platform::SecureBytes secret;
    if (password != nullptr && length != 0) {
        secret.assign(password, password + length);
    } else {
        std::optional<platform::SecureBytes> factory = FactoryDiskPassword();
        if (!factory) return false;
        secret = std::move(*factory);
    }
    CSHA2().Hash(secret.data(), static_cast<int>(secret.size()), digest, 0);
    return true;
}

}  // namespace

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
    if (dwDOV32SSHandleInfoStructSize != Handle::kSize) return kDovBadArgument;
    // A length without its bytes is refused rather than read from a null pointer.
    if (p_byPersonalPassword == nullptr && dwLengthPersonalPassword != 0) return kDovBadArgument;
    if (p_byPersonalPassword != nullptr && dwLengthPersonalPassword != 0) {
        if (dwLengthPersonalPassword >= 137 && dwLengthPersonalPassword != kLongPassword) return kDovBadArgument;
    }
    if (handle->byMaliciousTerminationSupported > 1) return kDovBadArgument;

    CUDVDevice device;
    const std::uint32_t opened = OpenTokenDevice(tokenDriveIdentifier, device, Profile::kPlain);
    if (opened != kDovOk) return opened;
    std::uint8_t key[SessionCall::kKeySize];
    std::uint8_t keyDigest[32], personal[32], block[SessionCall::kBlockSize] = {};
    const auto wipe = [&] {
        platform::SecureWipe(key, sizeof key);
        platform::SecureWipe(keyDigest, sizeof keyDigest);
        platform::SecureWipe(personal, sizeof personal);
        platform::SecureWipe(block, sizeof block);
    };
    if (!GetDeviceAuthKey(key) || !PersonalDigest(p_byPersonalPassword, dwLengthPersonalPassword, personal)) {
        wipe();
        return kDovPageUnreadable;
    }
    CSHA2().Hash(key, sizeof key, keyDigest, 0);
    const std::uint32_t result = HandshakeResult(device.EstablishSecureSession(
        block, keyDigest, personal, handle->byUserIndex, handle->byDomainIndex, kAnySlot, 0,
        handle->byMaliciousTerminationSupported));
    if (result == kDovOk) {
        std::memset(handle->a_byHandleCipherText, 0, sizeof handle->a_byHandleCipherText);
        CUDVDevice_U32::EncryptSessionHandle(handle->a_byHandleCipherText, block, key, sizeof key);
        handle->iIsNeedRelease = 0;
    }
    wipe();
    return result;
}

unsigned int DOV_SS_ReleaseSecureSession(char tokenDriveIdentifier, Handle* handle,
                                         unsigned int dwDOV32SSHandleInfoStructSize)
{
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
        for (std::uint32_t i = 0; i < status.Count() && !held; ++i) {
            held = status.Flags(i) != 0 && status.User(i) == call.User() && status.Domain(i) == call.Domain();
        }
        if (!held) return kDovNoFreeSlot;
        std::uint8_t* block = call.Block();
        if (call.Device().SendSessionBlock(call.Slot(), call.User(), call.Domain(), block + 64, block + 96) != 0) {
            return kDovReleaseFailed;
        }
        handle->iIsNeedRelease = 0;
        platform::SecureWipe(block, SessionCall::kBlockSize);
        return kDovOk;
    });
}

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
        if ((status.Flags(i) & 0x80) == 0 || status.Domain(i) != byDomainIndex || status.User(i) != byUserIndex) {
            continue;
        }
        const std::array<std::uint8_t, kStatusSize> zeros{};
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
    std::memset(list, 0, sizeof *list);
    for (std::uint32_t i = 0; i < status.Count(); ++i) {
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
    if (pDOV32DomainInfo == nullptr || pDOV32DomainInfo->dwDOV32DomainInfoStructSize != _TUDV32DomainInfo::kSize) {
        return kDovBadArgument;
    }
    _TUDV32DomainInfo& info = *pDOV32DomainInfo;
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
        if (table.Kind() == 3 || !table.Locked()) return kDovOk;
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
