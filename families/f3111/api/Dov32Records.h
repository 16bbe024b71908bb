// The records that cross the 3111/3100 SDK API: packed, integers little-endian, texts
// NUL-padded. A record with a size field is taken only when the field holds its size.
#pragma once

#include <cstdint>

namespace f3111 {

#pragma pack(push, 1)

// (vendor ID, product ID) pairs a listing keeps; pair i is (p_dwVID[i], p_dwPID[i]).
struct _TUDV32TokenList_Filter {
    std::uint32_t dwCount;
    std::uint32_t* p_dwVID;
    std::uint32_t* p_dwPID;
};

// One listed device.
struct _TUDV32TokenListInfo {
    std::uint32_t dwCountDriveIdentifier;  // logical units (letters) of the device
    char a_cDriveIdentifier[8];            // letters or index tokens, by logical unit
    char cPublicAreaDriveIdentifier;       // 0 when absent
    char cCDROMDriveIdentifier;
    char cSecureAreaDriveIdentifier;
    std::int32_t iUserHiddenDomainIndex;  // 254
    std::int32_t iAPHiddenDomainIndex;    // 255
    std::int32_t iPublicAreaDriveDomainIndex;  // unit indexes, -1 when absent
    std::int32_t iCDROMDriveDomainIndex;
    std::int32_t iSecureAreaDDomainIndex;
};

struct _TUDV32TokenListInfos {
    static constexpr std::uint32_t kSize = 1125;
    static constexpr std::uint32_t kEntries = 32;
    std::uint32_t dwTokenListInfosStructSize;
    std::uint8_t byCountToken;
    _TUDV32TokenListInfo entries[kEntries];
};

struct _TUDV32DeviceInfo {
    static constexpr std::uint32_t kSize = 243;
    std::uint32_t dwDOV32DeviceInfoStructSize;
    char a_byVID[5];
    char a_byPID[5];
    char a_bySerialNumber[129];
    char a_byVendorName[25];
    char a_byProductName[25];
    char a_byInquiryVendor[9];
    char a_byProductInfo[17];
    char a_byInquiryRevision[5];
    char a_byFirmwareVersion[9];
    std::int32_t iMode;
    std::int32_t iController_ID;
    std::uint16_t wFirmwareType;
};

// The caller's handle of a secure session: the session material, encrypted.
struct _TUDV32SSHandleInfo {
    static constexpr std::uint32_t kSize = 135;
    std::uint8_t byUserIndex;
    std::uint8_t byDomainIndex;
    std::uint8_t byMaliciousTerminationSupported;
    std::int32_t iIsNeedRelease;
    std::uint8_t a_byHandleCipherText[128];
};

struct _TUDV32DomainInfo {
    static constexpr std::uint32_t kSize = 40;
    std::uint32_t dwDOV32DomainInfoStructSize;
    std::uint32_t dwDomainSize;
    std::uint32_t dwDomainUnitSize;
    std::uint32_t dwDomainAccessUnitSize;
    std::int32_t iIsDomainlocked;
    std::int32_t iIsLogin;
    std::int32_t iIsCreateUser;
    std::int32_t iIsReadOnlyForUser;
    std::uint32_t dwCurrentNOA;
    std::uint32_t dwMaximumNOA;
};

// The identity items a manufacturer rewrites; an empty text keeps the item.
struct _TUDV32UpdatedDeviceInfo {
    static constexpr std::uint32_t kSize = 224;
    std::uint32_t dwDOV32UpdatedDeviceInfoStructSize;
    char a_byVID[5];
    char a_byPID[5];
    char a_bySerialNumber[129];
    char a_byVendorName[25];
    char a_byProductName[25];
    char a_byInquiryVendor[9];
    char a_byProductInfo[17];
    char a_byInquiryRevision[5];
};

struct _TUDV32SessionEntry {
    std::uint8_t byValid;
    std::uint8_t byDomainIndex;
    std::uint8_t byUserIndex;
    std::uint8_t byMaliciousTerminationSupported;
};

struct _TUDV32SessionList {
    std::uint32_t dwCount;
    _TUDV32SessionEntry entries[4];
};

#pragma pack(pop)

static_assert(sizeof(_TUDV32TokenListInfo) == 35);
static_assert(sizeof(_TUDV32TokenListInfos) == _TUDV32TokenListInfos::kSize);
static_assert(sizeof(_TUDV32DeviceInfo) == _TUDV32DeviceInfo::kSize);
static_assert(sizeof(_TUDV32SSHandleInfo) == _TUDV32SSHandleInfo::kSize);
static_assert(sizeof(_TUDV32DomainInfo) == _TUDV32DomainInfo::kSize);
static_assert(sizeof(_TUDV32UpdatedDeviceInfo) == _TUDV32UpdatedDeviceInfo::kSize);
static_assert(sizeof(_TUDV32SessionList) == 20);

}  // namespace f3111
