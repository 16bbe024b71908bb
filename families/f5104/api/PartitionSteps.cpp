/*
 * Turns a drive-letter token into an open device, its layout and a LUN, and gives the raw
 * partition table a typed view. OpenOwnDataLun and OpenQueriedDataLun both start with
 * OpenWithLayout and finish in TokenLun, which looks the letter up in the device record on a HID
 * path and otherwise asks the device. That question goes to the current target, so the target has
 * to be set first. HeldVolume moves the target to an open volume handle, and Settle moves it back
 * to a letter before polling.
 */
#include "families/f5104/api/PartitionSteps.h"

#include <algorithm>
#include <array>

#include "families/f5104/api/Dov5104Result.h"
#include "families/f5104/api/TokenDevice.h"

namespace f5104 {
namespace {

constexpr unsigned kEntrySize = 8;
constexpr std::uint8_t kLayoutByte = 172;
constexpr std::uint32_t kRemovable = 2;
constexpr std::uint32_t kCdromDrive = 5;
constexpr std::uint32_t kSettleRetries = 10;
constexpr std::uint32_t kSettlePauseMs = 200;
constexpr std::uint8_t kNotReadySense = 2;

std::uint32_t Le32(const std::uint8_t* p)
{
    // The top byte is widened to unsigned before its shift, because 0x80 shifted by 24 would not
    // fit a signed int.
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

TableEntry EntryAt(const PartitionTable& table, unsigned i)
{
    // Byte 0 of the table is the entry count, so entry 2 starts at byte 17. The index is not
    // checked here; HasEntry is the test for it.
    const std::uint8_t* e = table.data() + 1 + i * kEntrySize;
    return {e[0], e[1], static_cast<std::uint16_t>(e[2] | e[3] << 8), Le32(e + 4)};
}

void PutEntry(PartitionTable& table, unsigned i, const TableEntry& entry)
{
    std::uint8_t* e = table.data() + 1 + i * kEntrySize;
    e[0] = entry.type;
    e[1] = entry.number;
    e[2] = static_cast<std::uint8_t>(entry.attributes);
    e[3] = static_cast<std::uint8_t>(entry.attributes >> 8);
    // Lowest byte first, matching Le32: a size of 0x00012000 is stored as 00 20 01 00.
    for (int b = 0; b < 4; ++b) e[4 + b] = static_cast<std::uint8_t>(entry.size >> (8 * b));
}

bool HasEntry(const PartitionTable& table, unsigned i)
{
    // The count comes from the table data, so it is capped at kMaxPartitions to keep a larger
    // value from admitting entries beyond that limit.
    return i < std::min<unsigned>(table[0], CSCSICommander_FF03::kMaxPartitions);
}

int FindEntry(const PartitionTable& table, std::uint8_t type)
{
    const unsigned count = std::min<unsigned>(table[0], CSCSICommander_FF03::kMaxPartitions);
    for (unsigned i = 0; i < count; ++i) {
        if (EntryAt(table, i).type == type) return static_cast<int>(i);
    }
    return -1;
}

std::uint32_t ReadTableWaiting(CUDVDevice& device, PartitionTable& table)
{
    const std::uint32_t waited = device.WaitWhileBusy(table.data());
    if (waited == 1) return kDovTableUnreadable;
    return waited == 0 ? kDovOk : kDovBusy;
}

CommandStatus LastCommandStatus(const CUDVDevice& device)
{
    CommandStatus s;
    // Resets both fields, so that a failed read cannot leave one of them half filled.
    if (device.GetLastCommandStatus(&s.status, &s.sub) != 0) s = {};
    return s;
}

std::uint32_t OpenWithLayout(char token, CUDVDevice& device, LunLayout* layout, std::uint32_t* layoutCode,
                             bool wake)
{
    std::array<std::uint8_t, CUDVDevice_Base::kPageSize> info{};
    std::uint8_t u32 = 0;
    const std::uint32_t opened =
        OpenTokenDevice(token, device, {.wake = wake, .infoPage = info.data(), .checkIdentity = true, .u32Flag = &u32});
    if (opened != kDovOk) return opened;
    *layoutCode = info[kLayoutByte];
    if (CUDVDevice_Base::GetLunLayout(*layoutCode, u32, &layout->count, &layout->cdrom, &layout->secure,
                                      &layout->publicArea) != 0) {
        return kDovNotInTable;
    }
    return kDovOk;
}

std::uint32_t PartitionLetter(char token, int position, char* letter)
{
    std::uint32_t type = 0;
    const std::uint32_t found = CUDVDevice_Base::FindPartitionLetter(token, static_cast<std::uint32_t>(position),
                                                                     letter, &type, ServedFirmwareTypes());
    if (found == 1) return kDovNoDevice;
    if (found == 2) return kDovBadArgument;
    // The type starts at 0, which is not kRemovable, so a type left unwritten ends as
    // kDovNotInTable.
    return type == kRemovable ? kDovOk : kDovNotInTable;
}

std::uint32_t TokenLun(char token, const CUDVDevice& device, std::uint8_t* lun)
{
    if (OnHidPath(device)) {
        std::uint32_t index = 0;
        if (CUDVDevice_Finder::FindLetterIndex(token, &index, device.record.letters, CDeviceToken::kMaxLetters) != 0) {
            return kDovNotInTable;
        }
        *lun = static_cast<std::uint8_t>(index);
        return kDovOk;
    }
    return device.GetLunIndex(lun, nullptr) == 0 ? kDovOk : kDovPageUnreadable;
}

bool OnCdromDrive(char token)
{
    std::uint32_t type = 0;
    return CUDVDevice_Base::GetDriveTypeOfLetter(token, &type) == 0 && type == kCdromDrive;
}

std::uint32_t DataPartitionOfToken(char token, CUDVDevice& device, const LunLayout& layout,
                                   std::uint32_t layoutCode, char* letter, std::uint8_t* lun)
{
    *letter = token;
    if (OnCdromDrive(token)) {
        // A CD-ROM drive's token leads to a data partition on these two layout codes only; the
        // secure partition is preferred and the public one is the fallback.
        if (layoutCode != 21 && layoutCode != 28) return kDovNotInTable;
        const int data = layout.secure >= 0 ? layout.secure : layout.publicArea;
        if (data < 0) return kDovNotInTable;
        if (!OnHidPath(device)) {
            const std::uint32_t found = PartitionLetter(token, data, letter);
            if (found != kDovOk) return found;
        }
    }
    // Has to come before TokenLun, whose query would otherwise go to the previous target, such as
    // the CD-ROM drive.
    if (!OnHidPath(device)) device.SetTarget(*letter, kNoHandle);
    return TokenLun(*letter, device, lun);
}

std::uint32_t OpenOwnDataLun(char token, CUDVDevice& device, std::uint8_t* lun)
{
    LunLayout layout;
    std::uint32_t code = 0;
    const std::uint32_t r = OpenWithLayout(token, device, &layout, &code, true);
    if (r != kDovOk) return r;
    // Tested after the device is opened, so an opening error is reported ahead of the refusal of a
    // CD-ROM token.
    if (OnCdromDrive(token)) return kDovBadArgument;
    return TokenLun(token, device, lun);
}

std::uint32_t OpenQueriedDataLun(char token, CUDVDevice& device, std::uint8_t* lun)
{
    LunLayout layout;
    std::uint32_t code = 0;
    const std::uint32_t r = OpenWithLayout(token, device, &layout, &code, true);
    if (r != kDovOk) return r;
    char letter = token;
    return DataPartitionOfToken(token, device, layout, code, &letter, lun);
}

bool PParameterSet(const std::uint8_t* extended)
{
    // Only the exact value 1 counts as set; other nonzero values read as clear.
    return Le32(extended + 24) == 1;
}

bool PasswordFixed(const std::uint8_t* extended)
{
    return (extended[31] & 0x04) != 0;
}

HeldVolume::~HeldVolume()
{
    Release();
}

void HeldVolume::Release()
{
    // Lets an explicit Release be followed by the destructor without closing the handle twice. The
    // device is not told, so its target keeps the closed handle until SetTarget is called again.
    if (!held_) return;
    CUDVDevice_Base::UnlockAndCloseVolume(&handle_);
    held_ = false;
}

std::uint32_t HeldVolume::Hold(char letter, CUDVDevice& device)
{
    // A second call returns at once without looking at the letter, so Release is needed before
    // another volume can be held.
    if (held()) return kDovOk;
    const std::uint32_t opened = CUDVDevice_Base::OpenLockedVolume(letter, &handle_);
    if (opened != 0) return VolumeResult(opened);
    // Set only after the open succeeded, so a failed Hold leaves the destructor nothing to close.
    held_ = true;
    device.SetTarget(letter, handle_);
    return kDovOk;
}

std::uint32_t VolumeResult(std::uint32_t result)
{
    // For example, 241 becomes 50, while 35 passes through unchanged.
    return result >= 240 && result <= 242 ? kDovBusy : result;
}

void Settle(CUDVDevice& device, char letter, bool untilSense)
{
    // A null letter leaves the target as it is, and the poll then runs against that target.
    if (!OnHidPath(device) && letter != '\0') device.SetTarget(letter, kNoHandle);
    std::uint8_t sense[18] = {};
    // The poll's result is dropped in both branches, so a unit that stays unready does not alter
    // the caller's own result.
    if (untilSense) {
        device.WaitUnitReadyUntilSense(1, sense, sizeof sense, kSettleRetries, kSettlePauseMs, kNotReadySense);
    } else {
        device.WaitUnitReady(1, sense, sizeof sense, kSettleRetries, kSettlePauseMs);
    }
}

}  // namespace f5104
