// Result codes of the 3111/3100 SDK API; 0 is success.
#pragma once

#include <cstdint>

namespace f3111 {

enum Dov32Code : std::uint32_t {
    kDovOk = 0,
    kDovSignFailed = 1,         // DOV_DD_SignCdImage
    kDovBadArgument = 10,
    kDovBadSessionIndex = 11,
    kDovPasswordUnreadable = 11,  // DOV_DD_InstallDeviceAuthKey
    kDovNotStarted = 12,        // 13 for DOV_Force_to_Enable_HID_Channel, 14 for DOV_CloseAPI
    kDovAlreadyStarted = 13,
    kDovForceNotStarted = 13,
    kDovCloseNotStarted = 14,
    kDovNoHidPath = 19,         // also: no device found
    kDovPageUnreadable = 20,    // or the session does not match the domain table
    kDovStringsUnreadable = 21,
    kDovNoFreeSlot = 22,        // also: the session is not open on the device
    kDovSlotTaken = 23,
    kDovSlotRefused = 24,
    kDovSessionFailed = 25,
    kDovReleaseFailed = 26,
    kDovNotKindOneSession = 30,
    kDovEmptyDomain = 31,       // 32 for a domain of kind 1
    kDovEmptyHiddenDomain = 32,
    kDovNotVolumeDomain = 33,
    kDovUnalignedIndex = 40,
    kDovUnalignedCount = 41,
    kDovIndexOutOfDomain = 42,
    kDovRangeOutOfDomain = 44,
    kDovHiddenReadFailed = 45,
    kDovHiddenWriteFailed = 46,
    kDovHiddenClearFailed = 47,
    kDovNotLocked = 50,
    kDovAlreadyLoggedIn = 51,
    kDovNotLoggedIn = 52,
    kDovLogoutFailed = 53,
    kDovLoginFailed = 54,
    kDovWrongPassword = 55,
    kDovAttemptsExhausted = 56,
    kDovChangePasswordFailed = 57,
    kDovCreateUserFailed = 60,
    kDovSetUserPasswordFailed = 61,
    kDovDeleteUserFailed = 62,
    kDovStorageResetFailed = 63,  // also: the device-authentication key was not installed
    kDovPersonalPasswordFailed = 64,
    kDovWriteProtected = 70,
    kDovWriteProtectFailed = 71,
    kDovLiftProtectFailed = 72,
    kDovNoDevice = 80,
    kDovFormatFailed = 81,
    kDovKeyGenerationFailed = 82,
    kDovKeySelfTestFailed = 83,
    kDovKeySigningFailed = 84,
    kDovCdWriteFailed = 85,
    kDovCdVerifyFailed = 86,
    kDovCdCloseFailed = 87,
    kDovCdUpdateNotAllowed = 88,
    kDovBeyondCdArea = 90,
    kDovListingFailed = 103,
    kDovVolumeFailed = 104,
    kDovPasswordUnchanged = 106,
    kDovUserExists = 107,
    kDovNoUser = 108,
    kDovUserRecordRefused = 109,
    kDovOutOfReach = 110,
    kDovCdKeyRefused = 111,
    kDovCdKeySignatureRefused = 112,
    kDovBadSignatureFile = 113,
    kDovNoticeFailed = 114,
    kDovNoReleasableSession = 117,
    kDovStatusUnreadable = 118,
    // The volume steps of the device services.
    kDovVolumeOpenFailed = 240,
    kDovVolumeLockFailed = 241,
    kDovVolumeDismountFailed = 242,
    kDovVolumeUnlockFailed = 243,
};

}  // namespace f3111
