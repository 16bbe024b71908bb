// Listing the attached drives into the token table, the HID readiness query and the
// device information record.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "families/f5304/api/Dov5304Api.h"
#include "families/f5304/api/FindHidDevice.h"
#include "families/f5304/api/ScanLogicalDrives.h"
#include "families/f5304/api/ScanUsbTree.h"
#include "families/f5304/api/SdkState.h"
#include "families/f5304/api/TokenDriveLetters.h"
#include "families/shared/PartitionSizes.h"
#include "sdk/commands/CommandBlock.h"
#include "sdk/crypto/ByteOrder.h"

namespace f5304 {
namespace {

constexpr std::chrono::milliseconds kListPause{1500};
constexpr int kListAttempts = 3;
constexpr std::uint32_t kTimeoutSeconds = 10;
constexpr int kBadArgument = 20;

bool LookUp(std::uint32_t code, std::uint8_t u32Flag, LunLayout* layout)
{
    return CUDVDevice_Base::GetLunLayout(code, u32Flag, &layout->count, &layout->cdrom, &layout->secure,
                                         &layout->publicArea) == 0;
}

// The letter of an area's LUN; 0 for none, also where the machine's map holds a placeholder
// for a LUN without a letter (the HID listing takes the map's letters as they are).
char LetterAt(const CDeviceToken& token, int lun)
{
    return lun >= 0 && lun < 8 ? LetterOrNone(token.letters[lun]) : 0;
}

std::uint32_t LetterCount(const CDeviceToken& token, std::uint32_t positions)
{
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < positions && i < CDeviceToken::kMaxLetters; ++i) n += token.letters[i] != 0 ? 1 : 0;
    return n;
}

// The letters the machine gives the entry's LUNs, where the scan left a LUN without one.
void CompleteLetters(CDeviceToken& token)
{
    const auto mapped = MapDriveLetters(token);
    if (!mapped) return;
    for (std::size_t lun = 0; lun < CDeviceToken::kMaxLetters; ++lun) {
        const char letter = static_cast<char>(mapped->letters[lun]);
        if (token.letters[lun] == 0 && LetterOrNone(letter) != 0) token.letters[lun] = letter;
    }
}

// What the listing learns of an entry beyond the scan: over HID its layout code, firmware type
// and U32 flag; its "RD" page; its letters completed. 0, or the failing step's code.
int CompleteEntry(CUDVDevice_FPD& device, CDeviceToken& token)
{
    const SdkState& sdk = Sdk();
    std::uint8_t page[CUDVDevice_Base::kPageSize] = {};
    if (sdk.hidMode) {
        device.SetTargetPathMode(token.hidPath, CDeviceToken::kPathSize, token.channelMode);
        if (device.ReadInfoPage("INFO", page) != 0) return 93;
        token.layoutCode = page[172];
        if (device.ReadInfoPage(nullptr, page) != 0) return 93;
        token.firmwareType = static_cast<std::uint16_t>(page[154] << 8 | page[155]);
        token.u32Flag = page[397] == 11 ? 1 : 0;
    }
    LunLayout layout;
    if (!LookUp(token.layoutCode, token.u32Flag, &layout) && !sdk.hidMode) return 34;
    if (token.pageCache[0] == 0) {
        if (!sdk.hidMode) {
            char last = 0;
            for (const char c : token.letters) last = c != 0 ? c : last;
            device.SetTarget(last, kNoHandle);
        }
        if (device.ReadInfoPage("RD", token.pageCache) != 0) return 21;
    }
    if (LetterCount(token, layout.count) != layout.count) CompleteLetters(token);
    token.letterCount = layout.count != 0 ? layout.count : LetterCount(token, CDeviceToken::kMaxLetters);
    return 0;
}

// One listing attempt into the token table: 0 with n entries; 20 for a caller's array that
// cannot take them (answered at once, not tried again); else the failing step's code.
int ListOnce(const DeviceFilter& filter, const _TUDVTokenInfo* infos, DWORD capacity, std::uint32_t* n)
{
    SdkState& sdk = Sdk();
    ApiDevice device;
    device->passThroughAllowed = sdk.hidMode ? 0 : 1;
    std::uint8_t allowed = 0;
    device->CheckAccessRights(&allowed);
    const std::span<CDeviceToken> entries(sdk.tokens);
    *n = allowed != 0 ? ScanLogicalDrives(*device, entries, filter) : ScanUsbTree(*device, entries, filter);
    if (capacity < *n) return kBadArgument;
    for (DWORD i = 0; i < capacity; ++i) {
        if (infos[i].dwTokenInfoStructSize != sizeof(_TUDVTokenInfo)) return kBadArgument;
    }
    for (std::uint32_t r = 0; r < *n; ++r) {
        if (const int completed = CompleteEntry(*device, sdk.tokens[r]); completed != 0) return completed;
    }
    return 0;
}

}  // namespace

int DOV_ListTokens(_TUDVTokenInfo* infos, DWORD* count, const DWORD* vids, const DWORD* pids, int filterLength)
{
    SdkState& sdk = Sdk();
    if (!sdk.initialised) return 75;
    if (infos == nullptr || count == nullptr || filterLength < 0 || filterLength > 256) return kBadArgument;
    if (filterLength > 0 && (vids == nullptr || pids == nullptr)) return kBadArgument;
    DeviceFilter filter;
    filter.vendorIds = filterLength > 0 ? vids : nullptr;
    filter.productIds = filterLength > 0 ? pids : nullptr;
    filter.pairCount = static_cast<std::uint32_t>(filterLength);
    std::uint32_t n = 0;
    int result = 0;
    for (int attempt = 0; attempt < kListAttempts; ++attempt) {
        if (attempt > 0) sdk.timer->Wait(kListPause);
        for (CDeviceToken& token : sdk.tokens) token.Clear();
        result = ListOnce(filter, infos, *count, &n);
        if (result == 0 || result == kBadArgument) break;
    }
    if (result != 0) {
        for (CDeviceToken& token : sdk.tokens) token.Clear();
        sdk.tokenCount = 0;
        return result;
    }
    for (std::uint32_t r = 0; r < n; ++r) {
        const CDeviceToken& token = sdk.tokens[r];
        LunLayout layout;
        LookUp(token.layoutCode, token.u32Flag, &layout);
        _TUDVTokenInfo& info = infos[r];
        std::memcpy(info.a_cDriveIdentifier, token.letters, 8);
        info.dwCountDriveIdentifier = token.letterCount;
        info.cPublicAreaDriveIdentifier = LetterAt(token, layout.publicArea);
        info.cCDROMDriveIdentifier = LetterAt(token, layout.cdrom);
        info.cSecureAreaDriveIdentifier = LetterAt(token, layout.secure);
    }
    *count = n;
    sdk.tokenCount = static_cast<int>(n);
    return 0;
}

int DOV_isReady_HIDmode(DWORD* answer)
{
    SdkState& sdk = Sdk();
    if (!sdk.initialised) return 75;
    if (answer == nullptr) return kBadArgument;
    ApiDevice device;
    std::vector<CDeviceToken*> listed;
    for (int i = 0; i < sdk.tokenCount; ++i) listed.push_back(&sdk.tokens[static_cast<std::size_t>(i)]);
    HidDevicesFound found;
    const bool all = FindHidDevice(*device, listed, &found);
    if (found.count == 0 || all) {
        *answer = found.count != 0 ? 1 : 0;
        return 0;
    }
    // Each device is bound at its entry's index; one without an entry is left to the next
    // listing, but alone it makes nothing ready.
    bool ready = true, any = false;
    for (std::uint32_t i = 0; i < found.count && ready; ++i) {
        const std::size_t e = found.entryOf[i];
        if (e == HidDevicesFound::kUnlisted) continue;
        any = true;
        ready = BindHidDevice(*device, *listed[e], static_cast<std::uint32_t>(e));
    }
    *answer = ready && any ? 1 : 0;
    return 0;
}

namespace {

// The area query FF A0 00 <LUN>: four little-endian words, all 0 when it fails.
void AreaQuery(CUDVDevice_FPD& device, std::uint8_t lun, std::uint32_t w[4])
{
    const sdkcmd::CommandBlock cdb{0xFF, 0xA0, 0x00, lun};
    std::uint8_t reply[16] = {};
    const bool ok = device.Send(cdb.data(), kDataIn, reply, sizeof reply, kTimeoutSeconds) == 0;
    for (int i = 0; i < 4; ++i) w[i] = ok ? static_cast<std::uint32_t>(GetLE(reply + 4 * i, 4)) : 0;
}

// A NUL-padded text field: at most size - 1 bytes of the text, zeros after.
void CopyText(char* out, std::size_t size, const char* text)
{
    const std::size_t length = strnlen(text, size - 1);
    std::memcpy(out, text, length);
    std::memset(out + length, 0, size - length);
}

}  // namespace

int DOV_GetDeviceInfo(char letter, _TUDVDeviceInfo* info)
{
    ApiDevice device;
    if (const int opened = device.Open(letter); opened != 0) return opened;
    if (info == nullptr || info->dwDeviceInfoStructSize != sizeof(_TUDVDeviceInfo)) return 20;
    std::uint8_t infoPage[CUDVDevice_Base::kPageSize] = {}, page[CUDVDevice_Base::kPageSize] = {};
    if (device->ReadInfoPage("INFO", infoPage) != 0) return 21;
    info->iMode = infoPage[172];
    if (device->ReadInfoPage(nullptr, page) != 0) return 21;
    LunLayout layout;
    if (!LookUp(infoPage[172], 1, &layout)) return 34;
    if (device->ParseDeviceStrings(page) != 0) return 22;
    const CDevString& s = device->strings;
    info->wFirmwareType = static_cast<std::uint16_t>(page[154] << 8 | page[155]);
    char pid[5] = {};
    std::memcpy(pid, s.pidText, 4);
    if (info->wFirmwareType == 0xFF0C || info->wFirmwareType == 0xFF0E) {
        if (infoPage[300] == 0 || infoPage[300] == 255) std::snprintf(pid, sizeof pid, "%02X%02X", infoPage[205], infoPage[204]);
        else if (infoPage[300] == 136) std::snprintf(pid, sizeof pid, "%02X%02X", infoPage[207], infoPage[206]);
    }
    std::uint8_t table[65] = {};
    const std::uint32_t ready = device->WaitReady(table);
    if (ready == 1) return 23;
    if (ready == 2) return 50;
    if (ApplyPartitionTable(table, infoPage[172], layout, *info) != 0) return 34;
    std::uint32_t w[4] = {};
    if (layout.secure >= 0) AreaQuery(*device, static_cast<std::uint8_t>(layout.secure), w);
    if (infoPage[172] == 8) {
        // Word 1 is the secure part of the one LUN of word 0's size: a larger one is no
        // answer, taken as a failed query (sizes 0) rather than a public size wrapped to ~4 G.
        if (w[1] > w[0]) std::fill(w, w + 4, 0u);
        info->dwSecureAreaSize = w[1];
        info->dwPublicAreaSize = w[0] - w[1];
    }
    info->iIsSecurePasswordSet = info->iIsSecureLogin = info->dwSecureStatusWord = info->dwSecureStatusWord3 = 0;
    if (w[1] != 0) {
        std::uint32_t memory = 0;
        device->ReadMemoryWord(&memory);
        info->dwSecureStatusWord3 = w[3];
        info->iIsSecurePasswordSet = 1;
        info->dwSecureStatusWord = memory;
        info->iIsSecureLogin = w[2];
    }
    std::uint32_t pages = 0;
    if (device->GetStatusU16(&pages) != 0) return 23;
    info->dwProtectHiddenPageCount = pages;
    const sdkcmd::CommandBlock extra{0xFF, 0x00, 0x00, 0x08, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0xA2, 0x00};
    std::uint8_t reply[20] = {};
    info->dwHiddenAreaWord = device->Send(extra.data(), kDataIn, reply, sizeof reply, kTimeoutSeconds) == 0
                                 ? GetBE32(reply + 16)
                                 : 0;
    info->iIsHiddenPasswordSet = info->iIsHiddenLogin = info->dwHiddenStatusWord = info->dwHiddenStatusWord3 = 0;
    if (info->dwHiddenAreaWord != 0) {
        AreaQuery(*device, 0xFF, w);
        info->iIsHiddenPasswordSet = w[1] != 0 ? 1 : 0;
        if (w[1] != 0) {
            std::uint32_t memory = 0;
            device->ReadMemoryWord(&memory);
            info->dwHiddenStatusWord3 = w[3];
            info->dwHiddenStatusWord = memory;
            info->iIsHiddenLogin = w[2];
        }
    }
    info->iController_ID = s.controllerId;
    CopyText(info->a_byVID, sizeof info->a_byVID, s.vidText);
    CopyText(info->a_byPID, sizeof info->a_byPID, pid);
    CopyText(info->a_bySerialNumber, sizeof info->a_bySerialNumber, s.serialNumber);
    CopyText(info->a_byManufacturerString, sizeof info->a_byManufacturerString, s.manufacturer);
    CopyText(info->a_byProductString, sizeof info->a_byProductString, s.productName);
    CopyText(info->a_byVendorName, sizeof info->a_byVendorName, s.vendor);
    CopyText(info->a_byProductName, sizeof info->a_byProductName, s.product);
    CopyText(info->a_byProductRevision, sizeof info->a_byProductRevision, s.revision);
    CopyText(info->a_byFirmwareVersion, sizeof info->a_byFirmwareVersion, s.firmwareVersion);
    return 0;
}

}  // namespace f5304
