// A partition's password status, and the write protection of the token's partition.
#include "families/f5104/Dov5104Api.h"
#include "families/f5104/api/AttributeChange.h"
#include "families/f5104/api/Dov5104Result.h"
#include "families/f5104/api/PartitionSteps.h"
#include "families/f5104/api/PasswordTarget.h"
#include "families/f5104/api/SdkState.h"
#include "families/f5104/api/TokenDevice.h"

using namespace f5104;

namespace {

constexpr std::uint16_t kWriteProtectBit = 1 << 0;

}  // namespace

// The CD-ROM target is answered from the lock bit of its partition table entry, with word and
// status zero. The other targets are answered from the words of the opened password target plus
// the device status.
DWORD DOV_GetStatus(char token, DWORD target, BYTE* flag, DWORD* word, DWORD* status)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (target < kSecureTarget || target > kCdromTarget || flag == nullptr || word == nullptr || status == nullptr) {
        return kDovBadArgument;
    }
    CUDVDevice device;
    if (target == kCdromTarget) {
        LunLayout layout;
        std::uint32_t code = 0;
        const std::uint32_t opened = OpenWithLayout(token, device, &layout, &code, false);
        if (opened != kDovOk) return opened;
        if (layout.cdrom < 0) return kDovNotInTable;
        PartitionTable table{};
        if (device.ReadPartitionTable(table.data()) != 0) return kDovTableUnreadable;
        // The layout naming a CD-ROM does not prove that the table just read holds that entry, so
        // this is checked before EntryAt.
        if (!HasEntry(table, static_cast<unsigned>(layout.cdrom))) return kDovNotInTable;
        *flag = (EntryAt(table, static_cast<unsigned>(layout.cdrom)).attributes & kLockedBit) != 0 ? 1 : 0;
        *word = *status = 0;
        return kDovOk;
    }
    PasswordTarget t;
    const std::uint32_t opened = OpenPasswordTarget(token, target, device, &t, {.wake = false});
    if (opened != kDovOk) return opened;
    *flag = 0;
    *word = *status = 0;
    // A zero here ends the call successfully with all three outputs at zero, and the device status
    // is not read.
    if (t.Word(1) == 0) return kDovOk;
    std::uint32_t deviceStatus = 0;
    // A failure here leaves the outputs zeroed, while the earlier error returns leave the caller's
    // values untouched.
    if (device.GetStatusU32(&deviceStatus) != 0) return kDovTableUnreadable;
    *flag = t.Word(2) != 0 ? 1 : 0;
    *word = t.Word(3);
    *status = deviceStatus;
    return kDovOk;
}

DWORD DOV_SetWriteProtect(char token, BYTE value, BYTE keepMounted)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    // value is used below directly as bit 0 of the attributes, so anything above 1 would set other
    // bits.
    if (value > 1 || keepMounted > 1) return kDovBadArgument;
    CUDVDevice device;
    std::uint8_t lun = 0;
    std::uint32_t r = OpenOwnDataLun(token, device, &lun);
    if (r != kDovOk) return r;
    PartitionTable table{};
    if ((r = ReadTableWaiting(device, table)) != kDovOk) return r;
    if (!HasEntry(table, lun)) return kDovNotInTable;
    const TableEntry entry = EntryAt(table, lun);
    if (entry.type == kCdromType) return kDovBadArgument;
    // Nothing is written and ChangePartition is not started when the bit already has the wanted
    // value.
    if ((entry.attributes & kWriteProtectBit) == value) return kDovOk;
    // Clears bits 0 and 1, then puts value into bit 0: attributes 0x0007 become 0x0005 for value 1
    // and 0x0004 for value 0. The higher bits are kept.
    const auto attributes = static_cast<std::uint16_t>((entry.attributes & ~3u) | value);
    return ChangePartition(device, token, keepMounted != 0, lun,
                           [&] { return device.SetPartitionAttributes(lun, attributes, 0) == 0; });
}

// Reads the same bit that DOV_SetWriteProtect changes, but does not refuse an entry of the CD-ROM
// type.
DWORD DOV_GetWriteProtect(char token, BYTE* value)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (value == nullptr) return kDovBadArgument;
    CUDVDevice device;
    std::uint8_t lun = 0;
    std::uint32_t r = OpenQueriedDataLun(token, device, &lun);
    if (r != kDovOk) return r;
    PartitionTable table{};
    if ((r = ReadTableWaiting(device, table)) != kDovOk) return r;
    if (!HasEntry(table, lun)) return kDovNotInTable;
    *value = (EntryAt(table, lun).attributes & kWriteProtectBit) != 0 ? 1 : 0;
    return kDovOk;
}
