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
#include "families/f5104/api/PartitionRewrite.h"
#include "families/f5104/api/PasswordTarget.h"
#include "families/f5104/api/SdkState.h"
#include "platform/SecureBytes.h"
#include "sdk/formatter/ExFatFits.h"

using namespace f5104;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kSetFailed = 52;

// One data partition formatted afresh after the table changed. splitSecure: the secure part
// of a single LUN, shown only after a second login.
struct DataFormat {
    int lun = -1;
    char letter = '\0';
    std::uint32_t sectors = 0;
    const char* label = nullptr;
    bool splitSecure = false;
};

// The formats in the new table's order (by LUN), the CD-ROM entry left out. A single LUN
// formats its public part first, then its secure part.
std::vector<DataFormat> FormatOrder(const LunLayout& layout, bool single, DataFormat secure, DataFormat publicArea)
{
    if (single) {
        secure.splitSecure = true;
        return {publicArea, secure};
    }
    std::vector<DataFormat> order;
    for (int lun = 0; lun < static_cast<int>(layout.count); ++lun) {
        if (lun == layout.secure) order.push_back(secure);
        if (lun == layout.publicArea) order.push_back(publicArea);
    }
    return order;
}

// Whether the formatter can make the exFAT volumes of the new sizes (the public one where
// the layout has it). Asked before the table changes: a size it cannot take would leave a
// rewritten table over partitions without a volume.
bool VolumesFit(const CUDVDevice& device, const LunLayout& layout, std::int64_t secure, std::int64_t publicArea)
{
    if (!formatter::ExFatFits(device, static_cast<std::uint32_t>(secure))) return false;
    return layout.publicArea < 0 || formatter::ExFatFits(device, static_cast<std::uint32_t>(publicArea));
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
    std::uint8_t unit = 0;
    if ((r = ReadHidStreamUnit(device, &unit)) != kDovOk) return r;
    PartitionTable table{};
    PasswordTarget before;  // the secure partition's password status before the change
    if ((r = CheckResizable(device, layout, single, table, before.status)) != kDovOk) return r;

    // The first, unforced authentication's state decides the relock at the end; the forced
    // ones after it see the state it left.
    std::uint8_t state = 0, forced = 0;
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
        const LunSizes old = SizesOf(table, layout);
        const std::int64_t total = TotalOf(old, layout);
        const std::int64_t s = granted;
        if (HasAllLuns(layout) ? old.secure + old.publicArea < s : RoomWithAbsentLun(total, layout, minData, minCdrom) < s) {
            return kDovBadArgument;
        }
        LunSizes next;
        next.secure = s;
        next.cdrom = total - s - old.publicArea >= 1 ? total - s - old.publicArea : (total - s) / 2;
        next.publicArea = total - next.cdrom - s > 0 ? total - next.cdrom - s : (total - next.cdrom) / 2;
        if (single) next.publicArea = total - s;
        if (exFat != 0 && !VolumesFit(device, layout, s, next.publicArea)) return kDovBadArgument;
        platform::SecureBytes buffer(32);
        if (single) {
            const std::uint32_t b = AuthorizeLockedDevice(device, true, PasswordExchange(secureLun), &forced);
            if (b != kDovOk) return b;
            std::memcpy(buffer.data(), password, passwordLength);
            if (device.SecureSetPassword(secureLun, buffer.data(), passwordLength, static_cast<std::uint32_t>(s),
                                         nullptr, 0, 1, 1) != 0 &&
                !PasswordCommandTook(device, secureLun, before, "DOV_ResizePartition")) {
                return kSetFailed;
            }
        } else {
            RewriteEntry(table, layout.cdrom, kCdromType, next.cdrom);
            RewriteEntry(table, layout.secure, kDataType, next.secure);
            RewriteEntry(table, layout.publicArea, kDataType, next.publicArea);
            const std::uint32_t b = AuthorizeLockedDevice(device, true, kHiddenExchange, &forced);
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
        char publicLetter = single ? secureLetter : '\0';
        if (!single && layout.publicArea >= 0 && !hid) {
            const std::uint32_t found = PartitionLetter(token, layout.publicArea, &publicLetter);
            if (found != kDovOk) return found;
        }
        const auto order =
            FormatOrder(layout, single,
                        {.lun = layout.secure, .letter = secureLetter, .sectors = static_cast<std::uint32_t>(s),
                         .label = secureLabel},
                        {.lun = layout.publicArea, .letter = publicLetter,
                         .sectors = static_cast<std::uint32_t>(next.publicArea), .label = publicLabel});
        for (const DataFormat& f : order) {
            if (f.lun < 0 || (!hid && f.letter == '\0')) continue;
            if (f.splitSecure) {
                // The LUN shows its secure part only while logged in, and setting the size
                // logged it out. The public part's format left the device on its closed volume.
                if (!hid) device.SetTarget(f.letter, kNoHandle);
                const std::uint32_t in = LogInUnlessLoggedIn(device, secureLun, buffer.data(), passwordLength);
                if (in != kDovOk) return in;
                RefreshAfterChange(device, secureLun);
                WaitForUnit(device, 1000ms);
            }
            lastLetter = f.letter;
            const std::uint32_t formatted = FormatBlock(device, {.lun = static_cast<std::uint8_t>(f.lun),
                                                                 .letter = f.letter,
                                                                 .sectors = f.sectors,
                                                                 .label = f.label,
                                                                 .exFat = exFat != 0,
                                                                 .rereadTable = true});
            if (formatted != kDovOk) return formatted;
        }
        return kDovOk;
    }();
    return EndResize(device, lastLetter, state, r);
}
