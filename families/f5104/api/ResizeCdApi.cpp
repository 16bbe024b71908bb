// The CD-ROM partition's new size, alone or with the secure partition's: the table rewritten,
// the CD-ROM start cleared and the secure partition formatted afresh with an empty label.
#include <chrono>
#include <cstdint>

#include "families/f5104/Dov5104Api.h"
#include "families/f5104/api/Dov5104Result.h"
#include "families/f5104/api/LockStateAccess.h"
#include "families/f5104/api/PartitionRewrite.h"
#include "families/f5104/api/SdkState.h"

using namespace f5104;
using namespace std::chrono_literals;

namespace {

// The layout code OpenWithLayout must report for the combined resize. Begin answers kDovNotInTable
// for other codes when needsThreeLuns is set.
constexpr std::uint32_t kThreeLunLayout = 31;

// A bound device with a CD-ROM and a secure LUN, checked for resizing.
struct CdResize {
    CUDVDevice device;
    LunLayout layout;
    std::uint32_t layoutCode = 0;
    // Stays '\0' on a HID path, where no letter is looked up. Off the HID path, Apply takes '\0'
    // as a reason to skip formatting.
    char secureLetter = '\0';
    std::uint8_t unit = 0;
    // Filled by CheckResizable, changed in memory by Apply and only then written to the device.
    PartitionTable table{};
};

// Binds the token's device, its secure letter (not on a HID path) and HID stream unit;
// `sizesValid` false gives 20 after those; then the resize checks. The secure partition is
// formatted afterwards, so a layout without one is refused like one without a CD-ROM (34).
std::uint32_t Begin(char token, bool needsThreeLuns, bool sizesValid, CdResize& c)
{
    std::uint32_t r = OpenWithLayout(token, c.device, &c.layout, &c.layoutCode, true);
    if (r != kDovOk) return r;
    // A negative index marks a LUN the layout lacks. Both are cast to unsigned later as table
    // indices, so they have to be refused here.
    if (c.layout.cdrom < 0 || c.layout.secure < 0) return kDovNotInTable;
    if (needsThreeLuns && c.layoutCode != kThreeLunLayout) return kDovNotInTable;
    if (!OnHidPath(c.device) && (r = PartitionLetter(token, c.layout.secure, &c.secureLetter)) != kDovOk) return r;
    if ((r = ReadHidStreamUnit(c.device, &c.unit)) != kDovOk) return r;
    if (!sizesValid) return kDovBadArgument;
    std::uint8_t status[16] = {};
    return CheckResizable(c.device, c.layout, false, c.table, status);
}

// Writes the new table, clears the CD-ROM start when asked and formats the secure partition.
// Its forced authentication leaves the first one's state alone.
std::uint32_t Apply(CdResize& c, std::int64_t cdrom, std::int64_t secure, std::int64_t publicArea, bool clearCdrom,
                    BYTE exFat)
{
    // These three calls change only the copy in c.table. The device keeps its old table until
    // WritePartitionTable, so a failed authentication below leaves it as it was.
    RewriteEntry(c.table, c.layout.cdrom, kCdromType, cdrom);
    RewriteEntry(c.table, c.layout.secure, kDataType, secure);
    RewriteEntry(c.table, c.layout.publicArea, kDataType, publicArea);
    std::uint8_t forced = 0;
    const std::uint32_t a = AuthorizeLockedDevice(c.device, true, kHiddenExchange, &forced);
    if (a != kDovOk) return a;
    if (c.device.WritePartitionTable(c.table) != 0) return kTableWriteFailed;
    if (clearCdrom) {
        // ClearCdromStart takes the partition number stored in the entry, which is not the same
        // thing as the layout index used to find that entry.
        const std::uint8_t number = EntryAt(c.table, static_cast<unsigned>(c.layout.cdrom)).number;
        const std::uint32_t cleared = ClearCdromStart(c.device, number, static_cast<std::uint32_t>(cdrom), c.unit);
        if (cleared != kDovOk) return cleared;
    }
    // Off the HID path a partition without a letter is not formatted. The table is already written
    // by now, so the resize still counts as done.
    if (!OnHidPath(c.device) && c.secureLetter == '\0') return kDovOk;
    return FormatBlock(c.device, {.lun = static_cast<std::uint8_t>(c.layout.secure),
                                  .letter = c.secureLetter,
                                  .sectors = static_cast<std::uint32_t>(secure),
                                  .label = "",
                                  .exFat = exFat != 0,
                                  .hidPause = 1000ms});
}

}  // namespace

DWORD DOV_ResizeCDPartition(char token, DWORD newCdromSize, BYTE exFat)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    CdResize c;
    const std::uint32_t begun = Begin(token, false, newCdromSize != 0, c);
    if (begun != kDovOk) return begun;
    std::uint8_t state = 0;
    // The steps run in a lambda so that each early return lands in r, and EndResize below runs
    // after a failure as well as after success.
    const std::uint32_t r = [&]() -> std::uint32_t {
        const std::uint32_t a = AuthorizeLockedDevice(c.device, false, kHiddenExchange, &state);
        if (a != kDovOk) return a;
        std::uint32_t minData = 0, minCdrom = 0, granted = 0;
        // A request of 0 fills the two minimums; the caller's size fills granted. The arithmetic
        // below uses the granted size, not the one passed in.
        if (c.device.QueryPartitionSize(kDataType, 0, 1, &minData) != 0 ||
            c.device.QueryPartitionSize(kCdromType, 0, 1, &minCdrom) != 0 ||
            c.device.QueryPartitionSize(kCdromType, newCdromSize, 1, &granted) != 0) {
            return kDovPageUnreadable;
        }
        const LunSizes old = SizesOf(c.table, c.layout);
        const std::int64_t total = TotalOf(old, c.layout);
        // Signed 64-bit values let the differences below fall under zero and be tested. In DWORD
        // arithmetic they would wrap to huge sizes.
        const std::int64_t n = granted;
        // With all LUNs present the CD-ROM may grow only into the secure partition: with secure
        // 500 and CD-ROM 200, a granted 700 passes and 701 is refused.
        if (HasAllLuns(c.layout) ? old.secure + old.cdrom < n
                                 : RoomWithAbsentLun(total, c.layout, minData, minCdrom) < n) {
            return kDovBadArgument;
        }
        // The public area keeps its old size while that leaves something for the secure partition.
        // With total 1000 and public 300, n = 200 gives secure 500 and public 300; n = 700 leaves
        // 0, so the remaining 300 is split into 150 and 150.
        const std::int64_t secure = total - n - old.publicArea > 0 ? total - n - old.publicArea : (total - n) / 2;
        const std::int64_t publicArea = total - n - secure >= 1 ? total - n - secure : (total - n) / 2;
        return Apply(c, n, secure, publicArea, true, exFat);
    }();
    return EndResize(c.device, c.secureLetter, state, r);
}

DWORD DOV_ResizeCDAndSecurePartition(char token, DWORD newCdromSize, DWORD newSecureSize, BYTE exFat)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    CdResize c;
    const std::uint32_t begun = Begin(token, true, newCdromSize != 0 && newSecureSize != 0, c);
    if (begun != kDovOk) return begun;
    // Has to be worked out before Apply, which overwrites this entry in the same table. An
    // unchanged CD-ROM size leaves the start of the CD-ROM uncleared.
    const bool cdromChanges = EntryAt(c.table, static_cast<unsigned>(c.layout.cdrom)).size != newCdromSize;
    std::uint8_t state = 0;
    const std::uint32_t r = [&]() -> std::uint32_t {
        const std::uint32_t a = AuthorizeLockedDevice(c.device, false, kHiddenExchange, &state);
        if (a != kDovOk) return a;
        std::uint32_t minData = 0, grantedCdrom = 0, grantedSecure = 0;
        if (c.device.QueryPartitionSize(kDataType, 0, 1, &minData) != 0 ||
            c.device.QueryPartitionSize(kCdromType, newCdromSize, 1, &grantedCdrom) != 0 ||
            c.device.QueryPartitionSize(kDataType, newSecureSize, 1, &grantedSecure) != 0) {
            return kDovPageUnreadable;
        }
        const std::int64_t total = TotalOf(SizesOf(c.table, c.layout), c.layout);
        const std::int64_t n = grantedCdrom, s = grantedSecure;
        // The public area gets what the two requested sizes leave, and at least 1. With total
        // 1000, minData 100, n = 200 and s = 500, 900 covers 700 and the public area becomes 300.
        // The second test matters when minData is 0 and n + s equals the total.
        if (total - minData < n + s || total - n - s < 1) return kDovBadArgument;
        return Apply(c, n, s, total - n - s, cdromChanges, exFat);
    }();
    return EndResize(c.device, c.secureLetter, state, r);
}
