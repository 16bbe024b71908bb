// Steps the resize and format functions share: the checks before a table changes, the old
// sizes, the rewritten entries, the cleared CD-ROM start and the format of one data partition.
#pragma once

#include <chrono>
#include <cstdint>

#include "families/f5104/api/PartitionSteps.h"

namespace f5104 {

inline constexpr std::uint32_t kTableWriteFailed = 78;
inline constexpr std::uint32_t kAttributesFailed = 83;
inline constexpr std::uint32_t kPParameter = 84;
inline constexpr std::uint32_t kPasswordSet = 49;

// The HID stream unit (byte 75 of the "RD" page): 0, or 21.
std::uint32_t ReadHidStreamUnit(CUDVDevice& device, std::uint8_t* unit);

// The partition table, read waiting (23, 50), holding every LUN of the layout (34); a locked
// CD-ROM partition 35; a P parameter set on a data partition 84 (21 when its status is
// unreadable); the secure partition's password status (23) and, unless `passwordAllowed`,
// a password set 49. `status` receives the 16-byte password status.
std::uint32_t CheckResizable(CUDVDevice& device, const LunLayout& layout, bool passwordAllowed,
                             PartitionTable& table, std::uint8_t* status);

// Old sizes in sectors (0 for an absent LUN), and their total: the secure size on a layout
// of one LUN, else the sum.
struct LunSizes {
    std::int64_t cdrom = 0, secure = 0, publicArea = 0;
};
LunSizes SizesOf(const PartitionTable& table, const LunLayout& layout);
std::int64_t TotalOf(const LunSizes& sizes, const LunLayout& layout);

// The room rule when a LUN is absent: the total less the minimum CD-ROM size (CD-ROM present)
// and the minimum data size per present data LUN, plus one minimum data size.
std::int64_t RoomWithAbsentLun(std::int64_t total, const LunLayout& layout, std::int64_t minData,
                               std::int64_t minCdrom);

// Whether all three LUNs are present.
bool HasAllLuns(const LunLayout& layout);

// Rewrites entry `lun` (none when -1) with the type, its own number, attributes 0 and the size.
void RewriteEntry(PartitionTable& table, int lun, std::uint8_t type, std::int64_t size);

// Zeros over the first bytes of the CD-ROM partition of `sectors` sectors (65,536 bytes, or
// the whole partition below 128 sectors) in 2048-byte blocks, then its refresh: 0, or the
// failed write's code (38, 34, 43, 44 for FF 42 statuses 1, 2, 4, other; 81 another command).
std::uint32_t ClearCdromStart(CUDVDevice& device, std::uint8_t number, std::uint32_t sectors, std::uint8_t unit);

// One data partition formatted afresh under its held volume (when it has a letter and
// pass-through is allowed). `hidPause` is the wait for the unit on a HID path; `rereadTable`
// reads the partition table again before formatting. The attributes go back to mode 1 and
// the volume is released on every path.
struct FormatJob {
    std::uint8_t lun = 0;
    char letter = '\0';
    std::uint32_t sectors = 0;
    const char* label = nullptr;
    bool exFat = false;
    std::chrono::milliseconds hidPause{2000};
    bool rereadTable = false;
};
std::uint32_t FormatBlock(CUDVDevice& device, const FormatJob& job);

// The end of a resize on every path after its first, unforced authorization: the device
// aimed back at the last letter used (not on a HID path; a format left it on its closed
// volume), the relock when that authorization found lock state 1, and the settling. The
// result, volume results 240-242 as 50.
std::uint32_t EndResize(CUDVDevice& device, char lastLetter, std::uint8_t firstState, std::uint32_t result);

}  // namespace f5104
