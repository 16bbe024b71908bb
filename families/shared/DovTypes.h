// The records the 5104 SDK API exchanges with its caller, packed as the API lays them out
// (little-endian, no padding), and its integer types.
#pragma once

#include <cstddef>
#include <cstdint>

using DWORD = std::uint32_t;
using BYTE = std::uint8_t;

#pragma pack(push, 1)

// One device of DOV_ListTokens.
struct _TUDVTokenInfo {
    DWORD dwTokenInfoStructSize;     // the caller sets 19
    char a_cDriveIdentifier[8];      // the device's tokens, one per LUN
    DWORD dwCountDriveIdentifier;
    char cPublicAreaDriveIdentifier;
    char cCDROMDriveIdentifier;
    char cSecureAreaDriveIdentifier;
};

// The device information of DOV_GetDeviceInfo; texts NUL-padded.
struct _TUDVDeviceInfo {
    DWORD dwDeviceInfoStructSize;  // the caller sets 299
    char a_byVID[5];
    char a_byPID[5];
    char a_bySerialNumber[129];
    char a_byManufacturerString[25];
    char a_byProductString[25];
    char a_byVendorName[9];
    char a_byProductName[17];
    char a_byProductRevision[5];
    char a_byFirmwareVersion[9];
    DWORD dwPublicAreaSize;
    DWORD dwCDROMSize;
    DWORD dwSecureAreaSize;
    DWORD dwHiddenAreaWord;
    DWORD dwProtectHiddenPageCount;
    DWORD iMode;
    DWORD iController_ID;
    DWORD iIsSecurePasswordSet;
    DWORD iIsSecureLogin;
    DWORD dwSecureStatusWord;
    DWORD dwSecureStatusWord3;
    DWORD iIsCDROMLocked;
    DWORD iIsHiddenPasswordSet;
    DWORD iIsHiddenLogin;
    DWORD dwHiddenStatusWord;
    DWORD dwHiddenStatusWord3;
    std::uint16_t wFirmwareType;
};

#pragma pack(pop)

static_assert(sizeof(_TUDVTokenInfo) == 19);
static_assert(sizeof(_TUDVDeviceInfo) == 299);
static_assert(offsetof(_TUDVDeviceInfo, a_bySerialNumber) == 14);
static_assert(offsetof(_TUDVDeviceInfo, a_byManufacturerString) == 143);
static_assert(offsetof(_TUDVDeviceInfo, a_byProductString) == 168);
static_assert(offsetof(_TUDVDeviceInfo, a_byFirmwareVersion) == 224);
static_assert(offsetof(_TUDVDeviceInfo, dwCDROMSize) == 237);
static_assert(offsetof(_TUDVDeviceInfo, dwSecureAreaSize) == 241);
static_assert(offsetof(_TUDVDeviceInfo, iIsSecurePasswordSet) == 261);
static_assert(offsetof(_TUDVDeviceInfo, wFirmwareType) == 297);
