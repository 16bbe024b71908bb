// Listing the attached drives into the token table, the HID readiness query and the
// device information record.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "families/f5304/api/Dov5304Api.h"
#include "families/f5304/api/SdkState.h"
#include "families/shared/PartitionSizes.h"
#include "sdk/commands/CommandBlock.h"
#include "sdk/crypto/ByteOrder.h"

namespace f5304 {
namespace {

constexpr std::chrono::milliseconds kListPause{1500};
constexpr int kListAttempts = 3;
constexpr std::uint32_t kTimeoutSeconds = 10;

bool LookUp(std::uint32_t code, std::uint8_t u32Flag, LunLayout* layout)
{
    return CUDVDevice_Base::GetLunLayout(code, u32Flag, &layout->count, &layout->cdrom, &layout->secure,
                                         &layout->publicArea) == 0;
}

char LetterAt(const CDeviceToken& token, int lun) { return lun >= 0 && lun < 8 ? token.letters[lun] : 0; }

std::uint32_t LetterCount(const CDeviceToken& token)
{
    std::uint32_t n = 0;
    for (const char c : token.letters) n += c != 0 ? 1 : 0;
    return n;
}

// One listing attempt: 0 with n entries, or the failing step's code.
int ListOnce(const DeviceFilter& filter, std::uint32_t* n)
{
    SdkState& sdk = Sdk();
    ApiDevice device;
    device->passThroughAllowed = sdk.hidMode ? 0 : 1;
    std::vector<CDeviceToken*> records;
    for (CDeviceToken& token : sdk.tokens) records.push_back(&token);
    for (CDeviceToken& token : sdk.tokens) token.Clear();
    *n = device->DiscoverDevices(records.data(), filter);
    for (std::uint32_t r = 0; r < *n; ++r) {
        CDeviceToken& token = sdk.tokens[r];
        std::uint8_t page[CUDVDevice_Base::kPageSize] = {};
        if (sdk.hidMode) {
            device->SetTargetPathMode(token.hidPath, CDeviceToken::kPathSize, token.channelMode);
            if (device->ReadInfoPage("INFO", page) != 0) return 93;
            token.layoutCode = page[172];
            if (device->ReadInfoPage(nullptr, page) != 0) return 93;
            token.firmwareType = static_cast<std::uint16_t>(page[154] << 8 | page[155]);
            token.u32Flag = page[397] == 11 ? 1 : 0;
        }
        LunLayout layout;
        if (!LookUp(token.layoutCode, token.u32Flag, &layout) && !sdk.hidMode) return 34;
        if (token.pageCache[0] == 0) {
            if (!sdk.hidMode) {
                char last = 0;
                for (const char c : token.letters) last = c != 0 ? c : last;
                device->SetTarget(last, kNoHandle);
            }
            if (device->ReadInfoPage("RD", token.pageCache) != 0) return 21;
        }
        token.letterCount = layout.count != 0 ? layout.count : LetterCount(token);
    }
    return 0;
}

}  // namespace

int DOV_ListTokens(_TUDVTokenInfo* infos, DWORD* count, const DWORD* vids, const DWORD* pids, int filterLength)
{
    SdkState& sdk = Sdk();
    if (!sdk.initialised) return 75;
    if (infos == nullptr || count == nullptr || filterLength < 0 || filterLength > 256) return 20;
    if (filterLength > 0 && (vids == nullptr || pids == nullptr)) return 20;
    DeviceFilter filter;
    filter.vendorIds = filterLength > 0 ? vids : nullptr;
    filter.productIds = filterLength > 0 ? pids : nullptr;
    filter.pairCount = static_cast<std::uint32_t>(filterLength);
    std::uint32_t n = 0;
    int result = 0;
    for (int attempt = 0; attempt < kListAttempts; ++attempt) {
        if (attempt > 0) sdk.timer->Wait(kListPause);
        result = ListOnce(filter, &n);
        if (result == 0) break;
        for (CDeviceToken& token : sdk.tokens) token.Clear();
    }
    if (result != 0) {
        sdk.tokenCount = 0;
        return result;
    }
    if (*count < n) return 20;
    for (DWORD i = 0; i < *count; ++i) {
        if (infos[i].dwTokenInfoStructSize != sizeof(_TUDVTokenInfo)) return 20;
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
    if (answer == nullptr) return 20;
    ApiDevice device;
    std::vector<CDeviceToken*> records;
    for (int i = 0; i < sdk.tokenCount; ++i) records.push_back(&sdk.tokens[static_cast<std::size_t>(i)]);
    std::uint32_t found = 0;
    const std::uint32_t all = device->EnumerateHidRecords(records.data(), &found);
    if (found == 0) {
        *answer = 0;
    } else if (all != 0) {
        *answer = 1;
    } else {
        bool ready = true;
        for (std::uint32_t i = 0; i < found && i < records.size() && ready; ++i) {
            ready = device->CheckHidDeviceReady(records[i], i);
        }
        *answer = ready ? 1 : 0;
    }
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
