// Formats the data partition a token names, keeping a single LUN's secure/public split.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "families/f5104/Dov5104Api.h"
#include "families/f5104/api/Dov5104Result.h"
#include "families/f5104/api/PartitionRewrite.h"
#include "families/f5104/api/SdkState.h"

using namespace f5104;
using namespace std::chrono_literals;

namespace {

constexpr DWORD kLabelBuffer = 2048;

std::uint32_t Word(const std::uint8_t* status, int i)
{
    const std::uint8_t* p = status + 4 * i;
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}

// The partition to format and its letter: for a CD-ROM drive's token the secure (else the
// public) partition, otherwise the token's own.
std::uint32_t Target(char token, CUDVDevice& device, const LunLayout& layout, char* letter, std::uint8_t* lun)
{
    *letter = token;
    if (!OnCdromDrive(token)) {
        if (!OnHidPath(device)) device.SetTarget(token, kNoHandle);
        return TokenLun(token, device, lun);
    }
    const int data = layout.secure >= 0 ? layout.secure : layout.publicArea;
    if (data < 0) return kDovNotInTable;
    *lun = static_cast<std::uint8_t>(data);
    *letter = '\0';
    return OnHidPath(device) ? kDovOk : PartitionLetter(token, data, letter);
}

// The size to format: a single LUN's secure part (word 1 of the password status) while
// logged in, its public rest otherwise; else the partition's table entry. 55 when the whole
// partition is behind a password not logged in; P parameter set 84.
std::uint32_t FormatSize(CUDVDevice& device, std::uint8_t lun, std::uint32_t* sectors)
{
    std::uint8_t status[16] = {};
    if (device.GetPasswordStatus(lun, status) != 0) return kDovTableUnreadable;
    const bool split = Word(status, 1) != 0 && Word(status, 1) != Word(status, 0);
    if (split) {
        *sectors = Word(status, 2) != 0 ? Word(status, 1) : Word(status, 0) - Word(status, 1);
    } else if (Word(status, 1) != 0 && Word(status, 2) == 0) {
        return kDovHiddenLocked;
    }
    PartitionTable table{};
    const std::uint32_t read = ReadTableWaiting(device, table);
    if (read != kDovOk) return read;
    if (!split) {
        if (!HasEntry(table, lun)) return kDovNotInTable;
        *sectors = EntryAt(table, lun).size;
    }
    std::uint8_t extended[32] = {};
    if (device.GetPasswordStatusEx(lun, 0, extended, sizeof extended) != 0) return kDovPageUnreadable;
    return PParameterSet(extended) ? kPParameter : kDovOk;
}

}  // namespace

DWORD DOV_FormatPartition(char token, const char* label, DWORD labelLength, BYTE exFat)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (labelLength > kLabelBuffer || (labelLength != 0 && label == nullptr)) return kDovBadArgument;
    std::vector<char> copy(kLabelBuffer + 1, '\0');
    if (labelLength != 0) std::memcpy(copy.data(), label, labelLength);
    CUDVDevice device;
    LunLayout layout;
    std::uint32_t layoutCode = 0;
    std::uint32_t r = OpenWithLayout(token, device, &layout, &layoutCode, false);
    if (r != kDovOk) return r;
    char letter = '\0';
    std::uint8_t lun = 0;
    std::uint32_t sectors = 0;
    if ((r = Target(token, device, layout, &letter, &lun)) != kDovOk) return r;
    if ((r = FormatSize(device, lun, &sectors)) != kDovOk) return r;
    r = FormatBlock(device, {.lun = lun,
                             .letter = letter,
                             .sectors = sectors,
                             .label = copy.data(),
                             .exFat = exFat != 0,
                             .hidPause = 3000ms});
    Settle(device, token);
    return VolumeResult(r);
}
