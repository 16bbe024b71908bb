// Device enumeration into the SDK's double-buffered device tables, and one device's
// identity, sizes and password states.
#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "families/f5104/Dov5104Api.h"
#include "families/f5104/api/Dov5104Result.h"
#include "families/f5104/api/PartitionSteps.h"
#include "families/f5104/api/SdkState.h"
#include "families/f5104/api/TokenDevice.h"
#include "families/shared/PartitionSizes.h"
#include "sdk/services/CUDVDevice.h"

using namespace f5104;

namespace {

using Page = std::array<std::uint8_t, CUDVDevice_Base::kPageSize>;
using Records = std::array<CDeviceToken*, CDeviceTokenList::kSlots>;

// Offset in the INFO page of the layout code. Listing over HID and DOV_GetDeviceInfo both read it
// there, and GetLunLayout turns it into partition indices.
constexpr std::uint8_t kLayoutByte = 172;
// Also the size of the local id arrays in DOV_ListTokens, so its argument check has to use this
// same limit before the lists are copied.
constexpr std::uint32_t kMaxPairs = 256;
// The pause comes before the second and third attempts only, so a listing that keeps failing waits
// 3 seconds in all.
constexpr int kAttempts = 3;
constexpr std::chrono::milliseconds kAttemptPause{1500};

// High byte first: bytes FF 0C give 0xFF0C, one of the two values FillIdentity compares against.
std::uint16_t FirmwareType(const Page& page)
{
    return static_cast<std::uint16_t>(page[154] << 8 | page[155]);
}

// Over HID the record learns its layout, firmware type and U32 flag from the pages.
std::uint32_t ReadHidPages(CUDVDevice& device, CDeviceToken& record)
{
    device.passThroughAllowed = Sdk().hidOnly ? 0 : 1;
    device.SetTargetPathMode(record.hidPath, CDeviceToken::kPathSize, record.channelMode);
    Page info{}, page{};
    // The layout code comes from the INFO page, the firmware type and U32 flag from the page read
    // without a name. A failure at the second read leaves the record half filled, which is why
    // DOV_ListTokens clears the records after a failed attempt.
    if (device.ReadInfoPage("INFO", info.data()) != 0) return kDovHidPageUnreadable;
    record.layoutCode = info[kLayoutByte];
    if (device.ReadInfoPage(nullptr, page.data()) != 0) return kDovHidPageUnreadable;
    record.firmwareType = FirmwareType(page);
    device.ParseU32Flag(&record.u32Flag, page.data());
    return kDovOk;
}

// Turns one discovered record into the caller's entry: the layout gives the partition count and
// the index of each kind of partition, and the record's letters are then picked by index. Any code
// other than 0 fails the whole listing attempt, not just this device.
std::uint32_t FillEntry(CUDVDevice& device, CDeviceToken& record, std::uint32_t i, _TUDVTokenInfo& entry)
{
    const bool hid = device.GetTargetKind() == kTargetHidPath;
    if (hid) {
        const std::uint32_t read = ReadHidPages(device, record);
        if (read != kDovOk) return read;
    }
    std::uint32_t n = 0;
    int cdrom = -1, secure = -1, publicArea = -1;
    // A layout that is not known is an error for a drive reached by letter, but a HID device is
    // still listed, with no partitions: the count goes to 0 and the indices to -1, so no letter is
    // copied below.
    if (CUDVDevice_Base::GetLunLayout(record.layoutCode, record.u32Flag, &n, &cdrom, &secure, &publicArea) != 0) {
        if (!hid) return kDovNotInTable;
        n = 0;
        cdrom = secure = publicArea = -1;
    }
    // The count bounds both the loop over the record's letters and the copy into the entry, so it
    // is capped before either.
    n = std::min(n, CDeviceToken::kMaxLetters);
    std::uint32_t letters = 0;
    char last = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        // The cast matters because isalpha is undefined for negative char values. With two
        // partitions lettered E and F, letters ends at 2 and last at 'F'.
        if (std::isalpha(static_cast<unsigned char>(record.letters[k])) != 0) {
            ++letters;
            last = record.letters[k];
        }
    }
    // A first byte of 0 marks the RD page as not read yet; a record that already holds it is not
    // read again. Outside HID-only operation the read goes through the last letter found.
    if (record.pageCache[0] == 0) {
        if (!Sdk().hidOnly) device.SetTarget(last, kNoHandle);
        if (device.ReadInfoPage("RD", record.pageCache) != 0) return kDovPageUnreadable;
    }
    // Runs when some partition has no letter, and before the copy below, so that what it changes
    // in the record also reaches the caller's entry.
    if (letters != n) device.AssignTokenIds(&record, i);
    record.letterCount = n;
    entry.dwCountDriveIdentifier = n;
    std::memcpy(entry.a_cDriveIdentifier, record.letters, n);
    // An index of -1 means the layout has no such partition; the entry's field then keeps what the
    // caller put there.
    if (cdrom >= 0) entry.cCDROMDriveIdentifier = record.letters[cdrom];
    if (secure >= 0) entry.cSecureAreaDriveIdentifier = record.letters[secure];
    if (publicArea >= 0) entry.cPublicAreaDriveIdentifier = record.letters[publicArea];
    return kDovOk;
}

// Clears every slot, not just those found, so the next attempt starts from empty records.
void ClearRecords(const Records& records)
{
    for (CDeviceToken* record : records) record->Clear();
}

std::uint32_t Le32(const std::uint8_t* p)
{
    // Bytes 00 08 00 00 give 2048. The top byte is widened to unsigned before its shift, since a
    // value of 128 or more shifted by 24 does not fit a signed int.
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

struct PasswordState {
    DWORD set = 0, login = 0, word = 0, word3 = 0;
};

// The password state of a partition (255 the hidden area) from its four status words;
// all zero without a password.
std::uint32_t ReadPasswordState(CUDVDevice& device, const std::uint8_t* status, PasswordState* state)
{
    *state = {};
    // Word 1 of 0 means no password; the state stays zero and the device is not asked for its
    // status word.
    if (Le32(status + 4) == 0) return kDovOk;
    state->set = 1;
    state->word3 = Le32(status + 12);
    if (device.GetStatusU32(&state->word) != 0) return kDovTableUnreadable;
    state->login = Le32(status + 8);
    return kDovOk;
}

// The record is packed: its fields are written by value, never through pointers.
std::uint32_t ReadSizesAndStates(CUDVDevice& device, std::uint32_t layoutCode, const LunLayout& layout,
                                 _TUDVDeviceInfo& info)
{
    PartitionTable table{};
    const std::uint32_t waited = ReadTableWaiting(device, table);
    if (waited != kDovOk) return waited;
    const std::uint32_t applied = ApplyPartitionTable(table.data(), layoutCode, layout, info);
    if (applied != kDovOk) return applied;
    // Stays zero when the layout has no secure partition, so ReadPasswordState reports no password
    // without sending anything.
    std::uint8_t secure[16] = {};
    if (layout.secure >= 0) {
        if (device.GetPasswordStatus(static_cast<std::uint8_t>(layout.secure), secure) != 0) return kDovTableUnreadable;
        // On a single LUN word 0 is the whole size and word 1 the secure part: 1000 and 300 give a
        // public area of 700. This comes after ApplyPartitionTable so that these sizes are the
        // ones that stand.
        if (layoutCode == kSingleLunLayout) {
            info.dwSecureAreaSize = Le32(secure + 4);
            info.dwPublicAreaSize = Le32(secure) - Le32(secure + 4);
        }
    }
    PasswordState state;
    if (ReadPasswordState(device, secure, &state) != kDovOk) return kDovTableUnreadable;
    info.iIsSecurePasswordSet = state.set;
    info.iIsSecureLogin = state.login;
    info.dwSecureStatusWord = state.word;
    info.dwSecureStatusWord3 = state.word3;
    std::uint32_t pages = 0, hiddenWord = 0;
    if (device.GetStatusU16(&pages) != 0) return kDovTableUnreadable;
    info.dwProtectHiddenPageCount = pages;
    // An unreadable word is not an error here: it counts as 0, the password query for the hidden
    // area is skipped, and its password fields are reported as zero.
    if (device.ReadStatusWord(&hiddenWord) != 0) hiddenWord = 0;
    info.dwHiddenAreaWord = hiddenWord;
    std::uint8_t hidden[16] = {};
    if (hiddenWord != 0 && device.GetPasswordStatus(255, hidden) != 0) return kDovTableUnreadable;
    if (ReadPasswordState(device, hidden, &state) != kDovOk) return kDovTableUnreadable;
    info.iIsHiddenPasswordSet = state.set;
    info.iIsHiddenLogin = state.login;
    info.dwHiddenStatusWord = state.word;
    info.dwHiddenStatusWord3 = state.word3;
    return kDovOk;
}

// Copies `count` bytes of a text into a NUL-padded field (its last byte stays zero).
void CopyText(char* to, std::size_t toSize, const char* from, std::size_t count)
{
    // The cap keeps a long text from running past its field: 24 bytes offered to a field of 17 are
    // cut to 16.
    std::memcpy(to, from, std::min(count, toSize - 1));
}

void FillIdentity(const CDevString& s, const std::uint8_t* infoPage, _TUDVDeviceInfo& info)
{
    info.iController_ID = s.controllerId;
    // A local copy of four hex digits and a NUL, so that the override below does not change the
    // device's own strings.
    char pid[5];
    std::memcpy(pid, s.pidText, sizeof pid);
    // These two firmware types take the product id from the INFO page. Byte 300 selects the
    // offset, 204 for 0x00 or 0xFF and 206 for 0x88; any other value keeps the parsed text. The
    // low byte is stored first, so bytes 34 12 print as "1234".
    if (info.wFirmwareType == 0xFF0C || info.wFirmwareType == 0xFF0E) {
        const std::uint8_t select = infoPage[300];
        const int at = select == 0x00 || select == 0xFF ? 204 : select == 0x88 ? 206 : -1;
        if (at >= 0) std::snprintf(pid, sizeof pid, "%02X%02X", infoPage[at + 1], infoPage[at]);
    }
    CopyText(info.a_byVID, sizeof info.a_byVID, s.vidText, 4);
    CopyText(info.a_byPID, sizeof info.a_byPID, pid, 4);
    CopyText(info.a_bySerialNumber, sizeof info.a_bySerialNumber, s.serialNumber,
             strnlen(s.serialNumber, sizeof s.serialNumber));
    CopyText(info.a_byManufacturerString, sizeof info.a_byManufacturerString, s.manufacturer, 24);
    CopyText(info.a_byProductString, sizeof info.a_byProductString, s.productName, 24);
    CopyText(info.a_byVendorName, sizeof info.a_byVendorName, s.vendor, 8);
    CopyText(info.a_byProductName, sizeof info.a_byProductName, s.product, 16);
    CopyText(info.a_byProductRevision, sizeof info.a_byProductRevision, s.revision, 4);
    CopyText(info.a_byFirmwareVersion, sizeof info.a_byFirmwareVersion, s.firmwareVersion, 8);
}

}  // namespace

// Fills the table that is not current and makes it current at the end, so the argument errors
// returned on the way leave the previous listing in use.
DWORD DOV_ListTokens(_TUDVTokenInfo* tokens, DWORD* count, const DWORD* vendorIds, const DWORD* productIds, int pairs)
{
    auto lock = SdkLock();
    SdkState& sdk = Sdk();
    if (!sdk.initialised) return kDovNotInitialised;
    // The filter lists hold 256 pairs: more are refused rather than cut. Pairs named without
    // their lists, or a negative count, are refused rather than read as no filter at all.
    if (tokens == nullptr || count == nullptr || pairs < 0 || pairs > static_cast<int>(kMaxPairs) ||
        (pairs > 0 && (vendorIds == nullptr || productIds == nullptr))) {
        return kDovBadArgument;
    }
    CUDVDevice device;
    device.passThroughAllowed = sdk.hidOnly ? 0 : 1;
    device.forceHid = sdk.forceHid;
    // Alternates between the two tables: an odd current id selects table 0, an even one table 1.
    const std::uint32_t newId = sdk.currentId % 2 == 1 ? 0 : 1;
    CDeviceTokenList& table = Table(newId);
    Records records{};
    for (std::uint32_t i = 0; i < records.size(); ++i) {
        if (table.GetRecord(i, &records[i]) != 0) return kDovNotInTable;
    }
    std::array<std::uint32_t, kMaxPairs> vids{}, pids{};
    std::uint32_t pairCount = 0;
    if (pairs > 0) {
        pairCount = static_cast<std::uint32_t>(pairs);
        std::copy_n(vendorIds, pairCount, vids.begin());
        std::copy_n(productIds, pairCount, pids.begin());
    }
    DeviceFilter filter;
    filter.vendorIds = vids.data();
    filter.productIds = pids.data();
    filter.pairCount = pairCount;
    std::uint32_t result = kDovOk;
    std::uint32_t found = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) {
            sdk.timer->Wait(kAttemptPause);
            result = kDovOk;
        }
        // Capped at the number of slots, because the count indexes the records below.
        found = std::min(device.DiscoverDevices(records.data(), filter), CDeviceTokenList::kSlots);
        // Too small an array ends the call at once, without another attempt, and leaves *count as
        // the caller set it.
        if (*count < found) return kDovBadArgument;
        // Checks all *count entries, not just those about to be filled, so the caller must set the
        // size field in each one.
        for (std::uint32_t i = 0; i < *count; ++i) {
            if (tokens[i].dwTokenInfoStructSize != sizeof(_TUDVTokenInfo)) return kDovBadArgument;
        }
        // Finding no device counts as a failed attempt and is tried again. The first entry that
        // fails ends the filling, and its code is returned if no later attempt succeeds.
        result = found == 0 ? kDovNoDevice : kDovOk;
        for (std::uint32_t i = 0; i < found && result == kDovOk; ++i) result = FillEntry(device, *records[i], i, tokens[i]);
        if (result == kDovOk) break;
        ClearRecords(records);
    }
    *count = found;
    // The records were filled in place; a failed listing leaves the table cleared.
    table.SetCount(result == kDovOk ? found : 0);
    // The switch happens after a failed listing too, so the current table is then the empty one,
    // while *count still tells how many devices the last attempt found.
    sdk.current = &table;
    sdk.currentId = newId;
    return result;
}

// Fields are written as each step succeeds, so a failed call can leave the structure partly
// filled; only a result of 0 makes it complete.
DWORD DOV_GetDeviceInfo(char token, _TUDVDeviceInfo* info)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (info == nullptr || info->dwDeviceInfoStructSize != sizeof(_TUDVDeviceInfo)) return kDovBadArgument;
    CUDVDevice device;
    const std::uint32_t opened = OpenTokenDevice(token, device, {.wake = true});
    if (opened != kDovOk) return opened;
    device.forceHid = Sdk().forceHid;
    device.strings.Clear();
    Page infoPage{}, page{};
    if (device.ReadInfoPage("INFO", infoPage.data()) != 0) return kDovPageUnreadable;
    info->iMode = infoPage[kLayoutByte];
    if (device.ReadInfoPage(nullptr, page.data()) != 0) return kDovPageUnreadable;
    std::uint8_t u32 = 0;
    device.ParseU32Flag(&u32, page.data());
    LunLayout layout;
    if (CUDVDevice_Base::GetLunLayout(info->iMode, u32, &layout.count, &layout.cdrom, &layout.secure,
                                      &layout.publicArea) != 0) {
        return kDovNotInTable;
    }
    if (device.ParseDeviceStrings(page.data()) != 0) return kDovStringsUnreadable;
    // Must be set before FillIdentity, which reads it to decide where the product id comes from.
    info->wFirmwareType = FirmwareType(page);
    // Without the U32 flag no table or password command is sent, and the size and state fields
    // keep the caller's values.
    if (u32 != 0) {
        const std::uint32_t sizes = ReadSizesAndStates(device, info->iMode, layout, *info);
        if (sizes != kDovOk) return sizes;
    }
    FillIdentity(device.strings, infoPage.data(), *info);
    return kDovOk;
}
