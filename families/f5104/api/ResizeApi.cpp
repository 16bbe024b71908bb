// The secure partition's new size: the partition table rewritten, the start of the CD-ROM
// partition cleared and the data partitions formatted afresh.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "families/f5104/Dov5104Api.h"
#include "families/f5104/api/Dov5104Result.h"
#include "families/f5104/api/LockStateAccess.h"
#include "families/f5104/api/PartitionFormat.h"
#include "families/f5104/api/PartitionSteps.h"
#include "families/f5104/api/SdkState.h"
#include "platform/SecureBytes.h"

using namespace f5104;
using namespace std::chrono_literals;

namespace {

constexpr std::uint8_t kRdUnitByte = 75;
constexpr std::uint32_t kTableWriteFailed = 78;
constexpr std::uint32_t kAttributesFailed = 83;
constexpr std::uint32_t kPParameter = 84;
constexpr std::uint32_t kPasswordSet = 49;
constexpr std::uint32_t kSetFailed = 52;
constexpr std::uint32_t kClearBytes = 65536;
constexpr std::uint32_t kClearSmallBelow = 128;  // sectors
constexpr std::uint32_t kClearChunkBlocks = 16;
constexpr std::uint32_t kBlock = 2048;

// Writes zeros over the first bytes of the CD-ROM partition of `sectors` sectors, then
// refreshes it: 0, or the write's code.
std::uint32_t ClearCdromStart(CUDVDevice& device, std::uint8_t number, std::uint32_t sectors, std::uint8_t unit)
{
    const std::uint32_t bytes = sectors < kClearSmallBelow ? sectors * 512 : kClearBytes;
    const std::vector<std::uint8_t> zeros(kClearChunkBlocks * kBlock, 0);
    const std::uint32_t blocks = bytes / kBlock;
    for (std::uint32_t at = 0; at < blocks; at += kClearChunkBlocks) {
        const std::uint32_t n = std::min(kClearChunkBlocks, blocks - at);
        const std::uint32_t written =
            OnHidPath(device) ? device.WriteBlocksAligned(number, at * 4, n * 4, zeros.data(), unit)
                               : device.WriteCDROMImageBlocks(number, at, n, zeros.data());
        if (written != 0) {
            const CommandStatus s = LastCommandStatus(device);
            if (s.sub != 0x42) return 81;
            return s.status == 1 ? 38 : s.status == 2 ? kDovNotInTable : s.status == 4 ? 43 : 44;
        }
    }
    device.RefreshPartition(number, 1);
    return kDovOk;
}

// One data partition formatted afresh under its held volume; the attributes go back to
// mode 1 and the volume is released on every path.
std::uint32_t FormatBlock(CUDVDevice& device, std::uint8_t lun, char letter, std::uint32_t sectors, const char* label,
                          bool exFat)
{
    HeldVolume volume;
    std::uint8_t state = 0;
    const std::uint32_t result = [&]() -> std::uint32_t {
        if (device.passThroughAllowed != 0 && letter != '\0') {
            const std::uint32_t held = volume.Hold(letter, device);
            if (held != kDovOk) return held;
        }
        const std::uint32_t a = AuthorizeLockedDevice(device, true, PasswordExchange(lun), &state);
        if (a != kDovOk) return a;
        if (device.SetPartitionAttributes(lun, 0, 2) != 0) return kAttributesFailed;
        WaitForUnit(device, 2000ms);
        PartitionTable table{};
        const std::uint32_t read = ReadTableWaiting(device, table);
        if (read != kDovOk) return read;
        const std::uint32_t formatted = FormatPartition(device, sectors, lun, label, exFat);
        if (formatted != kDovOk) return formatted;
        RefreshAfterChange(device, lun);
        return kDovOk;
    }();
    AuthorizeLockedDevice(device, true, PasswordExchange(lun), &state);
    device.SetPartitionAttributes(lun, 0, 1);
    return result;
}

struct Sizes {
    std::int64_t cdrom = 0, secure = 0, publicArea = 0;
};

std::int64_t SizeOf(const PartitionTable& table, int lun)
{
    return lun >= 0 && HasEntry(table, static_cast<unsigned>(lun)) ? EntryAt(table, static_cast<unsigned>(lun)).size : 0;
}

void Rewrite(PartitionTable& table, int lun, std::uint8_t type, std::int64_t size)
{
    if (lun < 0) return;
    const auto i = static_cast<unsigned>(lun);
    PutEntry(table, i, {type, EntryAt(table, i).number, 0, static_cast<std::uint32_t>(size)});
}

}  // namespace

DWORD DOV_ResizePartition(char token, DWORD newSecureSize, const char* secureLabel, const char* publicLabel,
                          const BYTE* password, DWORD passwordLength, BYTE exFat)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (newSecureSize == 0 || passwordLength > kMaxPassword ||
        (passwordLength != 0 && CUDVDevice_Base::CheckBuffer(password, passwordLength) != 0) ||
        (passwordLength == 0 && password != nullptr)) {
        return kDovBadArgument;
    }
    CUDVDevice device;
    LunLayout layout;
    std::uint32_t layoutCode = 0;
    std::uint32_t r = OpenWithLayout(token, device, &layout, &layoutCode, true);
    if (r != kDovOk) return r;
    const bool single = layoutCode == kSingleLunLayout;
    if (single != (passwordLength != 0)) return kDovBadArgument;
    if (layout.secure < 0) return kDovNotInTable;
    const auto secureLun = static_cast<std::uint8_t>(layout.secure);
    char secureLetter = '\0';
    if (!OnHidPath(device) && (r = PartitionLetter(token, layout.secure, &secureLetter)) != kDovOk) return r;
    std::array<std::uint8_t, CUDVDevice_Base::kPageSize> rd{};
    if (device.ReadInfoPage("RD", rd.data()) != 0) return kDovPageUnreadable;
    const std::uint8_t unit = rd[kRdUnitByte];
    PartitionTable table{};
    if ((r = ReadTableWaiting(device, table)) != kDovOk) return r;
    for (int lun : {layout.cdrom, layout.secure, layout.publicArea}) {
        if (lun >= 0 && !HasEntry(table, static_cast<unsigned>(lun))) return kDovNotInTable;
    }
    if (layout.cdrom >= 0 && (EntryAt(table, static_cast<unsigned>(layout.cdrom)).attributes & kLockedBit) != 0) {
        return 35;
    }
    for (int lun : {layout.secure, layout.publicArea}) {
        if (lun < 0) continue;
        std::uint8_t extended[32] = {};
        if (device.GetPasswordStatusEx(static_cast<std::uint8_t>(lun), 0, extended, sizeof extended) != 0) {
            return kDovPageUnreadable;
        }
        if (PParameterSet(extended)) return kPParameter;
    }
    std::uint8_t status[16] = {};
    if (device.GetPasswordStatus(secureLun, status) != 0) return kDovTableUnreadable;
    if (!single && (status[4] | status[5] | status[6] | status[7]) != 0) return kPasswordSet;

    std::uint8_t state = 0;
    char lastLetter = secureLetter;
    r = [&]() -> std::uint32_t {
        const std::uint32_t a = AuthorizeLockedDevice(device, false, kHiddenExchange, &state);
        if (a != kDovOk) return a;
        std::uint32_t minData = 0, minCdrom = 0, granted = 0;
        if (device.QueryPartitionSize(kDataType, 0, 1, &minData) != 0 ||
            (layout.cdrom >= 0 && device.QueryPartitionSize(kCdromType, 0, 1, &minCdrom) != 0) ||
            device.QueryPartitionSize(kDataType, newSecureSize, 1, &granted) != 0) {
            return kDovPageUnreadable;
        }
        const Sizes old{SizeOf(table, layout.cdrom), SizeOf(table, layout.secure), SizeOf(table, layout.publicArea)};
        const std::int64_t total = layout.count == 1 ? old.secure : old.cdrom + old.secure + old.publicArea;
        const std::int64_t s = granted;
        if (layout.cdrom >= 0 && layout.secure >= 0 && layout.publicArea >= 0) {
            if (old.secure + old.publicArea < s) return kDovBadArgument;
        } else {
            std::int64_t room = total - (layout.cdrom >= 0 ? minCdrom : 0);
            room -= (layout.secure >= 0 ? minData : 0) + (layout.publicArea >= 0 ? minData : 0);
            if (room + minData < s) return kDovBadArgument;
        }
        Sizes next;
        next.secure = s;
        next.cdrom = total - s - old.publicArea >= 1 ? total - s - old.publicArea : (total - s) / 2;
        next.publicArea = total - next.cdrom - s > 0 ? total - next.cdrom - s : (total - next.cdrom) / 2;
        if (single) {
            const std::uint32_t b = AuthorizeLockedDevice(device, true, PasswordExchange(secureLun), &state);
            if (b != kDovOk) return b;
            platform::SecureBytes buffer(32);
            std::memcpy(buffer.data(), password, passwordLength);
            if (device.SecureSetPassword(secureLun, buffer.data(), passwordLength, static_cast<std::uint32_t>(s),
                                         nullptr, 0, 1, 1) != 0) {
                return kSetFailed;
            }
            next.publicArea = total - s;
        } else {
            Rewrite(table, layout.cdrom, kCdromType, next.cdrom);
            Rewrite(table, layout.secure, kDataType, next.secure);
            Rewrite(table, layout.publicArea, kDataType, next.publicArea);
            const std::uint32_t b = AuthorizeLockedDevice(device, true, kHiddenExchange, &state);
            if (b != kDovOk) return b;
            if (device.WritePartitionTable(table) != 0) return kTableWriteFailed;
        }
        if (layout.cdrom >= 0) {
            const std::uint8_t number = EntryAt(table, static_cast<unsigned>(layout.cdrom)).number;
            const std::uint32_t cleared =
                ClearCdromStart(device, number, static_cast<std::uint32_t>(next.cdrom), unit);
            if (cleared != kDovOk) return cleared;
            WaitForUnit(device, 2000ms);
        }
        const bool hid = OnHidPath(device);
        if (!single || layout.publicArea >= 0) {
            char publicLetter = single ? secureLetter : '\0';
            if (!single && layout.publicArea >= 0 && !hid) {
                const std::uint32_t found = PartitionLetter(token, layout.publicArea, &publicLetter);
                if (found != kDovOk) return found;
            }
            if (layout.publicArea >= 0 && (hid || publicLetter != '\0')) {
                lastLetter = publicLetter;
                const std::uint32_t f =
                    FormatBlock(device, static_cast<std::uint8_t>(layout.publicArea), publicLetter,
                                static_cast<std::uint32_t>(next.publicArea), publicLabel, exFat != 0);
                if (f != kDovOk) return f;
            }
        }
        if (hid || secureLetter != '\0') {
            lastLetter = secureLetter;
            return FormatBlock(device, secureLun, secureLetter, static_cast<std::uint32_t>(s), secureLabel, exFat != 0);
        }
        return kDovOk;
    }();
    if (state == 1) RelockDevice(device);
    Settle(device, lastLetter);
    return VolumeResult(r);
}
