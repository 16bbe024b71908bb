// The CD-ROM partition: its 512-bit key pair, lock and unlock, the authenticated write
// session, its 2048-byte blocks, and the media-changed notice.
#include <array>
#include <chrono>
#include <cstring>

#include "families/f5104/Dov5104Api.h"
#include "families/f5104/api/Dov5104Result.h"
#include "families/f5104/api/LockStateAccess.h"
#include "families/f5104/api/PartitionSteps.h"
#include "families/f5104/api/SdkState.h"
#include "families/f5104/api/TokenDevice.h"
#include "platform/SecureBytes.h"
#include "sdk/crypto/CAES.h"
#include "sdk/crypto/CRSAKey.h"
#include "sdk/services/DeviceAuthKey.h"
#include "sdk/services/LittleEndianNumber.h"

using namespace f5104;
using namespace std::chrono_literals;

namespace {

constexpr DWORD kKeyBits = 512;
constexpr std::size_t kPart = 64;
constexpr std::uint32_t kSessionKey = 16;
constexpr std::uint32_t kBlock = 2048;
constexpr std::uint32_t kSectorsPerBlock = 4;
constexpr std::uint32_t kMaxBlocks = 32;  // the staging buffer's 64 KiB
constexpr std::uint8_t kRdUnitByte = 75;

constexpr std::uint32_t kAlreadyLocked = 35;
constexpr std::uint32_t kLockFailed = 36;
constexpr std::uint32_t kKeyFails = 37;
constexpr std::uint32_t kUnlockRefused = 38;
constexpr std::uint32_t kUnlockFailed = 39;
constexpr std::uint32_t kExchangeFailed = 40;
constexpr std::uint32_t kNotLocked = 41;
constexpr std::uint32_t kOutOfRange = 43;
constexpr std::uint32_t kWriteFailed = 44;
constexpr std::uint32_t kReadFailed = 45;
constexpr std::uint32_t kCipherFailed = 61;
constexpr std::uint32_t kHidReadFailed = 32;
constexpr std::uint32_t kKeyRefused = 80;

bool Part(const BYTE* p)
{
    return CUDVDevice_Base::CheckBuffer(p, kPart) == 0;
}

// (m^e mod n)^d mod n = m for the test block m: all zero but byte 32.
bool KeySelfTest(const BYTE* n, const BYTE* e, const BYTE* d)
{
    std::array<std::uint8_t, kPart> m{}, c{}, back{};
    m[32] = 0xFF;
    return services::ModularPower(m.data(), e, n, c.data(), kPart) &&
           services::ModularPower(c.data(), d, n, back.data(), kPart) && back == m;
}

// The CD-ROM entry of the table: 0, or 34 when there is none or it has no sectors.
std::uint32_t CdromEntry(const PartitionTable& table, TableEntry* entry)
{
    const int at = FindEntry(table, kCdromType);
    if (at < 0) return kDovNotInTable;
    *entry = EntryAt(table, static_cast<unsigned>(at));
    return entry->size == 0 ? kDovNotInTable : kDovOk;
}

// The bound device's CD-ROM entry, read waiting while busy (or not).
std::uint32_t ReadCdromEntry(CUDVDevice& device, TableEntry* entry, bool waiting)
{
    PartitionTable table{};
    if (waiting) {
        const std::uint32_t read = ReadTableWaiting(device, table);
        if (read != kDovOk) return read;
    } else if (device.ReadPartitionTable(table.data()) != 0) {
        return kDovTableUnreadable;
    }
    return CdromEntry(table, entry);
}

bool Locked(const TableEntry& entry)
{
    return (entry.attributes & kLockedBit) != 0;
}

// Blocks [first, first + count) within the entry, counted in 64 bits.
bool InRange(const TableEntry& entry, DWORD first, DWORD count)
{
    const std::uint64_t size = entry.size;
    const std::uint64_t start = std::uint64_t{first} * kSectorsPerBlock;
    const std::uint64_t length = std::uint64_t{count} * kSectorsPerBlock;
    return start <= size && start + length <= size && length <= size;
}

// The 192-byte record n, e, d in a wiped buffer.
platform::SecureBytes KeyRecord(const BYTE* n, const BYTE* e, const BYTE* d)
{
    platform::SecureBytes record(3 * kPart);
    std::memcpy(record.data(), n, kPart);
    std::memcpy(record.data() + kPart, e, kPart);
    std::memcpy(record.data() + 2 * kPart, d, kPart);
    return record;
}

// Checks, binds and finds the CD-ROM entry for the key functions.
std::uint32_t OpenKeyed(char token, CUDVDevice& device, TableEntry* entry, bool wake)
{
    const std::uint32_t opened = OpenTokenDevice(token, device, {.wake = wake, .checkIdentity = true});
    if (opened != kDovOk) return opened;
    return ReadCdromEntry(device, entry, true);
}

// Binds the device for a block transfer (no pages, no identity check) and checks the range
// against its CD-ROM entry: 0, 23, 34 or 43.
std::uint32_t OpenBlocks(char token, CUDVDevice& device, DWORD first, DWORD count, TableEntry* entry)
{
    const std::uint32_t opened = OpenTokenDevice(token, device);
    if (opened != kDovOk) return opened;
    const std::uint32_t found = ReadCdromEntry(device, entry, false);
    if (found != kDovOk) return found;
    return InRange(*entry, first, count) ? kDovOk : kOutOfRange;
}

// The session's result read alone (which takes the unlock back) and the end of its
// exchange, their answers not needed.
void CloseSessionBlind(CUDVDevice& device)
{
    std::uint8_t ignored = 0;
    device.ReadSecureResult(&ignored);
    device.HandshakeEnd();
}

std::uint32_t UnlockFailure(const CUDVDevice& device)
{
    const CommandStatus s = LastCommandStatus(device);
    if (s.sub == 0x41) return s.status == 1 ? kUnlockRefused : kUnlockFailed;
    if (s.sub == 0x8B) return s.status == 4 ? kNotLocked : s.status == 8 ? kKeyRefused : kUnlockFailed;
    if (s.sub >= 0x80 && s.sub <= 0x8F) return kExchangeFailed;
    return kUnlockFailed;
}

std::uint32_t BlockWriteFailure(const CUDVDevice& device)
{
    const CommandStatus s = LastCommandStatus(device);
    if (s.sub != 0x42) return kWriteFailed;
    return s.status == 1 ? kUnlockRefused : s.status == 2 ? kDovNotInTable : s.status == 4 ? kOutOfRange : kWriteFailed;
}

}  // namespace

DWORD DOV_Make_CDKey(DWORD bits, BYTE* n, BYTE* e, BYTE* d)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (bits != kKeyBits || !Part(n) || !Part(e) || !Part(d)) return kDovBadArgument;
    CRSAKey key;
    if (!key.GenerateAlt(kKeyBits)) return kKeyFails;
    if (!services::ToLittleEndian(key.PrivateExponent(), d, kPart) ||
        !services::ToLittleEndian(key.PublicExponent(), e, kPart) ||
        !services::ToLittleEndian(key.Modulus(), n, kPart)) {
        return kKeyFails;
    }
    return KeySelfTest(n, e, d) ? kDovOk : kKeyFails;
}

DWORD DOV_LockCDROM(char token, DWORD bits, const BYTE* n, const BYTE* e, const BYTE* d)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (bits != kKeyBits || !Part(n) || !Part(e)) return kDovBadArgument;
    CUDVDevice device;
    TableEntry entry;
    const std::uint32_t opened = OpenKeyed(token, device, &entry, true);
    if (opened != kDovOk) return opened;
    if (Locked(entry)) return kAlreadyLocked;
    if (d != nullptr) {
        if (!Part(d)) return kDovBadArgument;
        if (!KeySelfTest(n, e, d)) return kKeyFails;
    }
    std::uint8_t state = 0;
    const std::uint32_t authorized = AuthorizeLockedDevice(device, false, kHiddenExchange, &state);
    if (authorized != kDovOk) return authorized;
    std::array<std::uint8_t, 2 * kPart> record{};
    std::memcpy(record.data(), n, kPart);
    std::memcpy(record.data() + kPart, e, kPart);
    std::uint32_t result = kDovOk;
    if (device.LockCDROM(entry.number, record.data(), static_cast<std::uint16_t>(record.size())) != 0) {
        const CommandStatus s = LastCommandStatus(device);
        result = s.sub == 0x40 && s.status == 2 ? kAlreadyLocked : kLockFailed;
    }
    if (state == 1) RelockDevice(device);
    return result;
}

DWORD DOV_UnlockCDROM(char token, DWORD bits, const BYTE* n, const BYTE* e, const BYTE* d)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (bits != kKeyBits || !Part(n) || !Part(e) || !Part(d)) return kDovBadArgument;
    CUDVDevice device;
    TableEntry entry;
    const std::uint32_t opened = OpenKeyed(token, device, &entry, false);
    if (opened != kDovOk) return opened;
    if (!Locked(entry)) return kNotLocked;
    if (!KeySelfTest(n, e, d)) return kKeyFails;
    const platform::SecureBytes record = KeyRecord(n, e, d);
    std::uint8_t state = 0;
    const std::uint32_t authorized = AuthorizeLockedDevice(device, false, kHiddenExchange, &state);
    if (authorized != kDovOk) return authorized;
    std::uint32_t result = kDovOk;
    if (device.SecureUnlockCdrom(entry.number, record.data(), CUDVDevice::kRecordLength) != 0) {
        result = UnlockFailure(device);
    }
    if (state == 1) RelockDevice(device);
    return result;
}

DWORD DOV_OpenLockedCDROM(char token, DWORD bits, const BYTE* n, const BYTE* e, const BYTE* d, BYTE* sessionKey,
                          DWORD sessionKeyLength)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (bits != kKeyBits || sessionKeyLength != kSessionKey ||
        CUDVDevice_Base::CheckBuffer(sessionKey, kSessionKey) != 0 || !Part(n) || !Part(e) || !Part(d)) {
        return kDovBadArgument;
    }
    CUDVDevice device;
    TableEntry entry;
    const std::uint32_t opened = OpenKeyed(token, device, &entry, true);
    if (opened != kDovOk) return opened;
    if (!Locked(entry)) return kNotLocked;
    if (!KeySelfTest(n, e, d)) return kKeyFails;
    platform::SecureBytes key(32);
    std::uint32_t keyLength = 0;
    if (device.OpenLockedCdrom(key.data(), &keyLength, 2, entry.number, n, e, d) != 0 || keyLength != kSessionKey) {
        device.timer.Wait(1000ms);
        return kExchangeFailed;
    }
    // The exchange is open from here: a proof that fails ends it (FF 89, sent again while
    // the drive is busy), so no session stays open behind a failed call.
    std::uint32_t firmwareClass = 0;
    const int lockState = device.GetDomainLockState(0, &firmwareClass);
    platform::SecureBytes authKey(64);
    std::uint32_t r = kDovAuthFailed;
    if (AssembleDeviceAuthKey(authKey.data())) {
        if (device.SendEncryptedBlocks(0, authKey.data(), key.data(), kSessionKey, 0) == 0) {
            std::memcpy(sessionKey, key.data(), kSessionKey);
            return kDovOk;
        }
        r = ProofRefusal(device, lockState);
    }
    device.EndExchange();
    return r;
}

DWORD DOV_CloseLockedCDROM(char token, BYTE endAuthenticated)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    CUDVDevice device;
    const std::uint32_t opened = OpenTokenDevice(token, device, {.checkIdentity = true});
    // Pages that cannot be read may hide a drive that carries out what it is sent, their
    // answers lost, still authenticated by the session's proof and with the partition
    // unlocked: the device is bound, so the relock and the session's close go out blind.
    if (opened == kDovPageUnreadable) {
        if (endAuthenticated != 0) RelockDevice(device);
        CloseSessionBlind(device);
    }
    if (opened != kDovOk) return opened;
    if (endAuthenticated != 0) RelockDevice(device);
    std::uint8_t result = 0;
    if (device.ReadSecureResult(&result) != 0) {
        // Its answer lost, the read may have closed the session with the exchange still
        // bound, which would take a bare FF 41 again: the exchange is ended blind.
        device.HandshakeEnd();
        return kDovPageUnreadable;
    }
    if (result != 0) device.HandshakeEnd();
    return kDovOk;
}

DWORD DOV_WriteBlockCDROM(char token, DWORD firstBlock, DWORD count, const BYTE* data, const BYTE* sessionKey,
                          DWORD sessionKeyLength)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (count == 0 || count > kMaxBlocks || data == nullptr) return kDovBadArgument;
    if (sessionKeyLength != 0 && CUDVDevice_Base::CheckBuffer(sessionKey, sessionKeyLength) != 0) {
        return kDovBadArgument;
    }
    CUDVDevice device;
    TableEntry entry;
    const std::uint32_t opened = OpenBlocks(token, device, firstBlock, count, &entry);
    if (opened != kDovOk) return opened;
    // Plain blocks go out as given; a locked partition's are encrypted into the kept run.
    const BYTE* staged = data;
    if (sessionKeyLength != 0) {
        platform::SecureBytes& staging = Sdk().blockStaging;
        staging.resize(kMaxBlocks * kBlock);
        CAES aes;
        aes.SetKey(sessionKey, static_cast<int>(sessionKeyLength));
        if (aes.CryptEcbRun(CAES::kEncrypt, static_cast<int>(count * kBlock), data, staging.data()) != 0) {
            return kCipherFailed;
        }
        staged = staging.data();
    }
    std::uint32_t written = 0;
    if (!OnHidPath(device)) {
        written = device.WriteCDROMImageBlocks(entry.number, firstBlock, count, staged);
    } else {
        std::array<std::uint8_t, CUDVDevice_Base::kPageSize> rd{};
        if (device.ReadInfoPage("RD", rd.data()) != 0) return kDovPageUnreadable;
        const std::uint8_t unit = rd[kRdUnitByte];
        written = unit != 0 && unit != 0xFF
                      ? device.WriteBlocksAligned(entry.number, firstBlock * kSectorsPerBlock,
                                                  count * kSectorsPerBlock, staged, unit)
                      : device.WriteCDROMImageBlocks(entry.number, firstBlock * kSectorsPerBlock,
                                                     count * kSectorsPerBlock, staged);
    }
    return written == 0 ? kDovOk : BlockWriteFailure(device);
}

DWORD DOV_ReadBlockCDROM(char token, DWORD firstBlock, DWORD count, BYTE* data)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (count == 0 || data == nullptr) return kDovBadArgument;
    CUDVDevice device;
    TableEntry entry;
    const std::uint32_t opened = OpenBlocks(token, device, firstBlock, count, &entry);
    if (opened != kDovOk) return opened;
    if (OnHidPath(device)) {
        return device.ReadBlocksHID(entry.number, firstBlock * kSectorsPerBlock, count * kSectorsPerBlock, data) == 0
                   ? kDovOk
                   : kHidReadFailed;
    }
    return device.ReadAreaSectors(entry.number, firstBlock, count, data) == 0 ? kDovOk : kReadFailed;
}

DWORD DOV_SetDevice_MediaChanged(char token)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    CUDVDevice device;
    // The identity check reads both pages afresh and matches them against the served
    // firmware types: 21 unreadable, 34 no match.
    std::uint8_t u32 = 0;
    const std::uint32_t opened = OpenTokenDevice(token, device, {.checkIdentity = true, .u32Flag = &u32});
    if (opened != kDovOk) return opened;
    PartitionTable table{};
    if (device.ReadPartitionTable(table.data()) != 0) return kDovTableUnreadable;
    bool refreshed = false;
    for (unsigned i = 0; HasEntry(table, i); ++i) {
        const TableEntry entry = EntryAt(table, i);
        if (entry.type != kCdromType) continue;
        device.RefreshPartition(entry.number, 1);
        refreshed = true;
    }
    if (refreshed) return kDovOk;
    std::uint8_t lun = 0;
    const std::uint32_t found = TokenLun(token, device, &lun);
    if (found != kDovOk) return found;
    device.RefreshPartition(lun, 0);
    return kDovOk;
}
