// Device enumeration into the SDK's device table, and the identity of one device.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "families/f3111/api/Dov32Api.h"
#include "families/f3111/api/Dov32Codes.h"
#include "families/f3111/api/ListingLayout.h"
#include "families/f3111/api/SdkState.h"
#include "families/f3111/api/TokenDevice.h"
#include "platform/ListingScope.h"
#include "sdk/commands/DriveLetterMap.h"
#include "sdk/services/CUDVDevice.h"

namespace f3111 {
namespace {

using Page = std::array<std::uint8_t, CUDVDevice_Base::kPageSize>;

constexpr std::uint8_t kLayoutByte = 172;

std::uint16_t BigEndian16(const Page& page, std::size_t at)
{
    return static_cast<std::uint16_t>(page[at] << 8 | page[at + 1]);
}

void ClearInfos(_TUDV32TokenListInfos* infos)
{
    std::memset(infos, 0, sizeof *infos);
    infos->dwTokenListInfosStructSize = _TUDV32TokenListInfos::kSize;
    for (_TUDV32TokenListInfo& e : infos->entries) {
        e.iPublicAreaDriveDomainIndex = e.iCDROMDriveDomainIndex = e.iSecureAreaDDomainIndex = -1;
        e.iUserHiddenDomainIndex = e.iAPHiddenDomainIndex = -1;
    }
}

// Over HID the record learns its layout and firmware type from the device's pages.
std::uint32_t ReadHidPages(CUDVDevice& device, CDeviceToken& record)
{
    device.SetTargetPathMode(record.hidPath, CDeviceToken::kPathSize, record.channelMode);
    record.u32Flag = 1;
    Page info{}, page{};
    if (device.ReadInfoPage("INFO", info.data()) != 0) return kDovListingFailed;
    record.layoutCode = info[kLayoutByte];
    if (device.ReadInfoPage(nullptr, page.data()) != 0) return kDovListingFailed;
    record.firmwareType = BigEndian16(page, 154);
    return kDovOk;
}

// The SDK's diagnostic line for a device left out of the listing, naming it by its letters
// and serial.
std::string LeftOutLine(const CDeviceToken& record)
{
    std::string letters, serial;
    for (const char c : record.letters) {
        if (std::isalpha(static_cast<unsigned char>(c)) != 0) letters += c;
    }
    for (std::size_t i = 0; i < sizeof record.serial && record.serial[i] != '\0'; ++i) {
        serial += std::isprint(static_cast<unsigned char>(record.serial[i])) != 0 ? record.serial[i] : '?';
    }
    return "DOV_DD_ListTokens: the device of drive letters \"" + letters + "\" is left out: its letters do not " +
           "match its layout " + std::to_string(static_cast<unsigned>(record.layoutCode)) + " (103); its serial is \"" +
           serial + "\"";
}

std::uint32_t CountLetters(const char* letters, std::size_t slots)
{
    return static_cast<std::uint32_t>(
        std::count_if(letters, letters + slots, [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }));
}

// Whether the machine's letter table gives the record's device (by a pair of the filter and
// its serial) more letters than pass-through saw: a unit pass-through does not scan, which
// the HID channel sees (a fixed secure disk). A unit without any letter gains none there.
bool HidSeesMoreLetters(const CDeviceToken& record, const DeviceFilter& pairs)
{
    const std::uint32_t seen = CountLetters(record.letters, CDeviceToken::kMaxLetters);
    for (std::uint32_t i = 0; i < pairs.pairCount; ++i) {
        DriveQuery query;
        query.vendorId = static_cast<std::uint16_t>(pairs.vendorIds[i]);
        query.productId = static_cast<std::uint16_t>(pairs.productIds[i]);
        std::memcpy(query.serial.data(), record.serial, std::min(query.serial.size(), sizeof record.serial));
        if (MapDriveLettersToDevices(&query) != 0) continue;
        const char* letters = reinterpret_cast<const char*>(query.letters.data());
        if (CountLetters(letters, query.letters.size()) > seen) return true;
    }
    return false;
}

std::uint32_t Enumerate(_TUDV32TokenListInfos* infos, const _TUDV32TokenList_Filter& filter, std::uint32_t* found)
{
    CUDVDevice device;
    device.passThroughAllowed = Sdk().hidOnly ? 0 : 1;
    device.forceHid = Sdk().forceHid ? 1 : 0;
    std::array<CDeviceToken*, CDeviceTokenList::kSlots> records{};
    for (std::uint32_t i = 0; i < records.size(); ++i) {
        if (TokenTable(0).GetRecord(i, &records[i]) != 0) return kDovNoDevice;
    }
    DeviceFilter pairs;
    pairs.vendorIds = filter.p_dwVID;
    pairs.productIds = filter.p_dwPID;
    pairs.pairCount = filter.p_dwVID != nullptr && filter.p_dwPID != nullptr ? filter.dwCount : 0;
    const std::uint32_t n = device.DiscoverDevices(records.data(), pairs);
    *found = n;
    if (n == 0) return kDovNoHidPath;
    std::uint32_t listed = 0;
    for (std::uint32_t i = 0; i < n && i < records.size(); ++i) {
        CDeviceToken& record = *records[i];
        const bool hid = device.GetTargetKind() == kTargetHidPath;
        if (hid) {
            const std::uint32_t read = ReadHidPages(device, record);
            if (read != kDovOk) return read;
        }
        const std::uint32_t filled = FillListingLayout(record, hid, infos->entries[listed]);
        if (filled == kDovListingFailed && (hid || !HidSeesMoreLetters(record, pairs))) {
            // A drive whose letters do not match its layout because a unit has no letter at
            // all (letters ran out) is left out with a line of its own, not every other drive
            // with it, on either channel. Through pass-through a unit whose letter it does not
            // scan fails the listing as a whole, so that the caller lists again over HID, which
            // sees it; the other drives are not moved to the HID channel for a drive that
            // would still be short of letters there.
            platform::ListingScope::Report(LeftOutLine(record));
            record.Clear();
            continue;
        }
        if (filled != kDovOk) return filled;
        ++listed;
    }
    infos->byCountToken = static_cast<std::uint8_t>(listed);
    return kDovOk;
}

void Copy(char* to, std::size_t toSize, const char* from, std::size_t count)
{
    std::memcpy(to, from, count < toSize ? count : toSize - 1);
}

}  // namespace

unsigned int DOV_DD_ListTokens(_TUDV32TokenListInfos* pTokenListInfos, _TUDV32TokenList_Filter oTokenList_Filter)
{
    if (!Sdk().initialised) return kDovNotStarted;
    if (pTokenListInfos == nullptr || pTokenListInfos->dwTokenListInfosStructSize != _TUDV32TokenListInfos::kSize) {
        return kDovBadArgument;
    }
    ClearInfos(pTokenListInfos);
    // A listing of its own when called alone; one pass of the wrapper's listing otherwise.
    const platform::ListingScope listing;
    std::uint32_t found = 0;
    const std::uint32_t result = Enumerate(pTokenListInfos, oTokenList_Filter, &found);
    CDeviceTokenList& table = TokenTable(0);
    if (result != kDovOk) {
        for (std::uint32_t i = 0; i < CDeviceTokenList::kSlots; ++i) {
            CDeviceToken* record = nullptr;
            if (table.GetRecord(i, &record) == 0) record->Clear();
        }
        std::memset(pTokenListInfos, 0, sizeof *pTokenListInfos);
    }
    table.SetCount(found < CDeviceTokenList::kSlots ? found : CDeviceTokenList::kSlots);
    return result;
}

unsigned int DOV_DD_GetDeviceInfo(char tokenDriveIdentifier, _TUDV32DeviceInfo* pDOV32DeviceInfo)
{
    if (!Sdk().initialised) return kDovNotStarted;
    if (pDOV32DeviceInfo == nullptr || pDOV32DeviceInfo->dwDOV32DeviceInfoStructSize != _TUDV32DeviceInfo::kSize) {
        return kDovBadArgument;
    }
    _TUDV32DeviceInfo& info = *pDOV32DeviceInfo;
    std::memset(&info, 0, sizeof info);
    info.dwDOV32DeviceInfoStructSize = _TUDV32DeviceInfo::kSize;
    CUDVDevice device;
    const std::uint32_t opened = OpenTokenDevice(tokenDriveIdentifier, device, Profile::kPlain);
    if (opened != kDovOk) return opened;
    if (device.ReadDeviceStrings() != 0) return kDovStringsUnreadable;
    Page infoPage{}, page{};
    if (device.ReadInfoPage("INFO", infoPage.data()) != 0) return kDovPageUnreadable;
    if (device.ReadInfoPage(nullptr, page.data()) != 0) return kDovPageUnreadable;
    const CDevString& s = device.strings;
    info.iMode = infoPage[kLayoutByte];
    info.iController_ID = static_cast<std::int32_t>(s.controllerId);
    info.wFirmwareType = BigEndian16(page, 154);
    char pid[5];
    std::memcpy(pid, s.pidText, sizeof pid);
    if (info.wFirmwareType == 0xFF0C || info.wFirmwareType == 0xFF0E) {
        const std::uint8_t select = infoPage[300];
        const int at = select == 0x00 || select == 0xFF ? 204 : select == 0x88 ? 206 : -1;
        if (at >= 0) std::snprintf(pid, sizeof pid, "%04X", infoPage[at] | infoPage[at + 1] << 8);
    }
    Copy(info.a_byVID, sizeof info.a_byVID, s.vidText, 4);
    Copy(info.a_byPID, sizeof info.a_byPID, pid, 4);
    Copy(info.a_bySerialNumber, sizeof info.a_bySerialNumber, s.serialNumber, strnlen(s.serialNumber, 128));
    Copy(info.a_byVendorName, sizeof info.a_byVendorName, s.manufacturer, 24);
    Copy(info.a_byProductName, sizeof info.a_byProductName, s.productName, 24);
    Copy(info.a_byInquiryVendor, sizeof info.a_byInquiryVendor, s.vendor, 8);
    Copy(info.a_byProductInfo, sizeof info.a_byProductInfo, s.product, 16);
    Copy(info.a_byInquiryRevision, sizeof info.a_byInquiryRevision, s.revision, 4);
    Copy(info.a_byFirmwareVersion, sizeof info.a_byFirmwareVersion, s.firmwareVersion, 8);
    return kDovOk;
}

}  // namespace f3111
