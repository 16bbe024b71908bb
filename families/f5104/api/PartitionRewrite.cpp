/*
 * Provides the checks, table edits and device work behind a resize or a format. CheckResizable
 * fills the table that SizesOf and RewriteEntry then work on; RewriteEntry changes that memory
 * copy only, so sending it to the device is left to the caller. ClearCdromStart and FormatBlock
 * act on the device itself. EndResize takes the lock state found by the first authorization and
 * relocks the device when it was 1. An absent partition is a negative LUN, which counts as size 0
 * and is skipped by the checks and edits.
 */
#include "families/f5104/api/PartitionRewrite.h"

#include <algorithm>
#include <array>
#include <vector>

#include "families/f5104/api/Dov5104Result.h"
#include "families/f5104/api/LockStateAccess.h"
#include "families/f5104/api/PartitionFormat.h"

namespace f5104 {
namespace {

constexpr std::uint8_t kRdUnitByte = 75;
constexpr std::uint32_t kClearBytes = 65536;
constexpr std::uint32_t kClearSmallBelow = 128;  // sectors
constexpr std::uint32_t kClearChunkBlocks = 16;
constexpr std::uint32_t kBlock = 2048;

std::int64_t SizeAt(const PartitionTable& table, int lun)
{
    // The sign is tested before the cast, since -1 would turn into a huge unsigned index.
    return lun >= 0 && HasEntry(table, static_cast<unsigned>(lun)) ? EntryAt(table, static_cast<unsigned>(lun)).size : 0;
}

}  // namespace

std::uint32_t ReadHidStreamUnit(CUDVDevice& device, std::uint8_t* unit)
{
    std::array<std::uint8_t, CUDVDevice_Base::kPageSize> rd{};
    if (device.ReadInfoPage("RD", rd.data()) != 0) return kDovPageUnreadable;
    *unit = rd[kRdUnitByte];
    return kDovOk;
}

std::uint32_t CheckResizable(CUDVDevice& device, const LunLayout& layout, bool passwordAllowed,
                             PartitionTable& table, std::uint8_t* status)
{
    const std::uint32_t read = ReadTableWaiting(device, table);
    if (read != kDovOk) return read;
    // Must precede the EntryAt calls, here and in callers, because EntryAt does not check its
    // index.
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
    // Without a secure partition the function ends here and leaves the caller's status buffer
    // unwritten.
    if (layout.secure < 0) return kDovOk;
    if (device.GetPasswordStatus(static_cast<std::uint8_t>(layout.secure), status) != 0) return kDovTableUnreadable;
    // The four bytes are ORed, so a single nonzero one among bytes 4 to 7 counts as a password.
    if (!passwordAllowed && (status[4] | status[5] | status[6] | status[7]) != 0) return kPasswordSet;
    return kDovOk;
}

LunSizes SizesOf(const PartitionTable& table, const LunLayout& layout)
{
    return {SizeAt(table, layout.cdrom), SizeAt(table, layout.secure), SizeAt(table, layout.publicArea)};
}

std::int64_t TotalOf(const LunSizes& sizes, const LunLayout& layout)
{
    return layout.count == 1 ? sizes.secure : sizes.cdrom + sizes.secure + sizes.publicArea;
}

std::int64_t RoomWithAbsentLun(std::int64_t total, const LunLayout& layout, std::int64_t minData,
                               std::int64_t minCdrom)
{
    // With a total of 1000, minimums of 100 for data and 50 for CD-ROM, and no public partition,
    // this gives 950, then 850 after the secure minimum, and 950 is returned. The result can be
    // negative when the total is small.
    std::int64_t room = total - (layout.cdrom >= 0 ? minCdrom : 0);
    room -= (layout.secure >= 0 ? minData : 0) + (layout.publicArea >= 0 ? minData : 0);
    return room + minData;
}

bool HasAllLuns(const LunLayout& layout)
{
    return layout.cdrom >= 0 && layout.secure >= 0 && layout.publicArea >= 0;
}

void RewriteEntry(PartitionTable& table, int lun, std::uint8_t type, std::int64_t size)
{
    if (lun < 0) return;
    const auto i = static_cast<unsigned>(lun);
    // The old number is read from the entry before PutEntry overwrites it. The entry must already
    // be in the table, as neither call checks the index.
    PutEntry(table, i, {type, EntryAt(table, i).number, 0, static_cast<std::uint32_t>(size)});
}

std::uint32_t ClearCdromStart(CUDVDevice& device, std::uint8_t number, std::uint32_t sectors, std::uint8_t unit)
{
    // 100 sectors give 51,200 bytes, or 25 blocks, written as chunks of 16 and 9. From 128 sectors
    // up it is 32 blocks in two full chunks; both branches meet there, as 128 * 512 is 65,536.
    const std::uint32_t bytes = sectors < kClearSmallBelow ? sectors * 512 : kClearBytes;
    const std::vector<std::uint8_t> zeros(kClearChunkBlocks * kBlock, 0);
    const std::uint32_t blocks = bytes / kBlock;
    for (std::uint32_t at = 0; at < blocks; at += kClearChunkBlocks) {
        const std::uint32_t n = std::min(kClearChunkBlocks, blocks - at);
        const std::uint32_t written =
            OnHidPath(device) ? device.WriteBlocksAligned(number, at * 4, n * 4, zeros.data(), unit)
                               : device.WriteCDROMImageBlocks(number, at, n, zeros.data());
        if (written != 0) {
            // Read straight after the failed write, since the status describes the last command
            // and another one would replace it.
            const CommandStatus s = LastCommandStatus(device);
            if (s.sub != 0x42) return 81;
            return s.status == 1 ? 38 : s.status == 2 ? kDovNotInTable : s.status == 4 ? 43 : 44;
        }
    }
    device.RefreshPartition(number, 1);
    return kDovOk;
}

std::uint32_t FormatBlock(CUDVDevice& device, const FormatJob& job)
{
    // Declared outside the lambda so that the volume stays held while the attributes are put back
    // below, and is released only when the function returns.
    HeldVolume volume;
    std::uint8_t state = 0;
    // The lambda turns each early return into a plain result, so the two restoring calls after it
    // run whichever step failed.
    const std::uint32_t result = [&]() -> std::uint32_t {
        if (device.passThroughAllowed != 0 && job.letter != '\0') {
            const std::uint32_t held = volume.Hold(job.letter, device);
            if (held != kDovOk) return held;
        }
        const std::uint32_t a = AuthorizeLockedDevice(device, true, PasswordExchange(job.lun), &state);
        if (a != kDovOk) return a;
        if (device.SetPartitionAttributes(job.lun, 0, 2) != 0) return kAttributesFailed;
        WaitForUnit(device, job.hidPause);
        if (job.rereadTable) {
            // The table's content is dropped; only whether it could be read decides if the format
            // goes on.
            PartitionTable table{};
            const std::uint32_t read = ReadTableWaiting(device, table);
            if (read != kDovOk) return read;
        }
        const std::uint32_t formatted = FormatPartition(device, job.sectors, job.lun, job.label, job.exFat);
        if (formatted != kDovOk) return formatted;
        RefreshAfterChange(device, job.lun);
        return kDovOk;
    }();
    // The results of these two calls are ignored, so the caller gets the outcome of the format
    // itself.
    AuthorizeLockedDevice(device, true, PasswordExchange(job.lun), &state);
    device.SetPartitionAttributes(job.lun, 0, 1);
    return result;
}

std::uint32_t EndResize(CUDVDevice& device, char lastLetter, std::uint8_t firstState, std::uint32_t result)
{
    // Done before the relock, so that the relock goes to the letter and not to a volume handle
    // that has been closed.
    if (!OnHidPath(device) && lastLetter != '\0') device.SetTarget(lastLetter, kNoHandle);
    if (firstState == 1) RelockDevice(device);
    Settle(device, lastLetter);
    return VolumeResult(result);
}

}  // namespace f5104
