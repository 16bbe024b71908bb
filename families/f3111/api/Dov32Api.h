// The 3111/3100 controller SDK's API: plain functions over the device services, each
// building its own device object for the call. Results: Dov32Codes.h. In the arguments a
// token is a drive letter or an index token (TokenDevice.h); handle is the caller's
// session handle, refreshed by every session call.
#pragma once

#include <cstdint>

#include "families/f3111/api/Dov32Records.h"

namespace f3111 {

using Handle = _TUDV32SSHandleInfo;

// Start, enumeration and device information.
// The SDK's information text (914 bytes) when the buffer begins with the SDK selector and
// holds it, else the 4-byte SDK version; 10 for a null buffer or one too small.
unsigned int GetDllInfo(char* buff, unsigned int dwLengthBuff);
// Listing and device information answer 12 until the SDK state is initialised, so this call comes
// before them.
unsigned int DOV_InitAPI(unsigned int* dwSDK_Version);
// Answers 14 when the SDK was not started, where the listing calls answer 12 for the same state.
unsigned int DOV_CloseAPI();
// The return value is only a result code; the answer itself comes back through the pointer. The
// same holds for DOV_isReady_HIDmode.
unsigned int DOV_isHID(int* p_iCheckedResult);
unsigned int DOV_isReady_HIDmode(int* p_iCheckedResult);
// Here 13 means the SDK was not started, although the same number elsewhere means it already was.
// DOV_DD_ListTokens hands the forced-HID state to the device object it enumerates with.
unsigned int DOV_Force_to_Enable_HID_Channel(unsigned char byForce);
// Set dwTokenListInfosStructSize to 1125 first, or the call answers 10. Any later failure zeroes
// the whole record, size field included, so set it again before a retry. It also clears the shared
// token table. If either filter array is null, the pair count is taken as 0. After 103 from a
// pass-through listing, the caller is expected to list again over HID.
unsigned int DOV_DD_ListTokens(_TUDV32TokenListInfos* pTokenListInfos, _TUDV32TokenList_Filter oTokenList_Filter);
// The record's size field must hold 243 on entry. For firmware types 0xFF0C and 0xFF0E the product
// ID can come from the information page instead of the device strings: byte 300 selects the word
// at 204 or 206, low byte first, so bytes 34 12 read as "1234". A failed read leaves the record
// blank except for its size.
unsigned int DOV_DD_GetDeviceInfo(char tokenDriveIdentifier, _TUDV32DeviceInfo* pDOV32DeviceInfo);

// Sessions, domain status, hidden area.
unsigned int DOV_DD_EstablishSession(char tokenDriveIdentifier, Handle* handle,
                                     unsigned int dwDOV32SSHandleInfoStructSize,
                                     const unsigned char* p_byPersonalPassword,
                                     unsigned int dwLengthPersonalPassword);
// Meant for a session whose state the host still knows. When the last command may have gone
// unanswered, DropSession is the way out, because it sends a logout before the release and reads
// nothing first.
unsigned int DOV_SS_ReleaseSecureSession(char tokenDriveIdentifier, Handle* handle,
                                         unsigned int dwDOV32SSHandleInfoStructSize);
// Takes no handle: the session is named by its domain and user index, the pair that
// DOV_DD_ListSecureSessions reports. Code 117 stands for no session that can be released.
unsigned int DOV_DD_MaliciouslyReleaseTheRelatedSecureSession(char tokenDriveIdentifier, unsigned short byDomainIndex,
                                                              unsigned short byUserIndex);
// The list holds at most four entries and has no size field to fill in beforehand. Check byValid
// before using an entry.
unsigned int DOV_DD_ListSecureSessions(char tokenDriveIdentifier, _TUDV32SessionList* list);
// The handle names the domain, so there is no domain argument. Set the record's size field to 40
// before the call.
unsigned int DOV_SS_GetDomainStatus(char tokenDriveIdentifier, Handle* handle, _TUDV32DomainInfo* pDOV32DomainInfo);
// Works only on a handle for domain 254 or 255. Pages are 512 bytes, so eight pages need a buffer
// of 4096. Index and count must fit the domain's access unit.
unsigned int DOV_SS_ReadHiddenArea(char tokenDriveIdentifier, Handle* handle, unsigned int dwPageIndex,
                                   unsigned int dwPageCount, unsigned char* p_byBuf, unsigned int dwLengthBuf);
// Sends one command per access unit, so a failure part way leaves the earlier units already
// written.
unsigned int DOV_SS_WriteHiddenArea(char tokenDriveIdentifier, Handle* handle, unsigned int dwPageIndex,
                                    unsigned int dwPageCount, const unsigned char* p_byBuf, unsigned int dwLengthBuf);
// Clears the range with a single command. An unaligned count is answered with 40, the same code as
// an unaligned index.
unsigned int DOV_SS_ClearHiddenArea_UniteSize(char tokenDriveIdentifier, Handle* handle, unsigned int dwPageIndex,
                                              unsigned int dwPageCount);
// Accepts a session on any domain, not just the hidden ones; 114 when the device refuses the
// notice.
unsigned int DOV_DD__Set_Medium_Changed(char tokenDriveIdentifier, Handle* handle);
// The flag must be 0 or 1; a larger value is answered with 10 before a device is opened.
unsigned int DOV_DD_SetDomainFlag(char tokenDriveIdentifier, Handle* handle, unsigned char flag);

// Passwords, login, logout, users.
unsigned int DOV_SS_Login(char tokenDriveIdentifier, Handle* handle, const unsigned char* p_byDiskPassword,
                          unsigned int dwLengthDiskPassword, unsigned char flag);
// For a volume domain, the host's volume is held and dismounted around the logout, so that a file
// system does not lose pending writes.
unsigned int DOV_SS_Logout(char tokenDriveIdentifier, Handle* handle, unsigned char byForce);
unsigned int DOV_SS_ChangeDiskPassword(char tokenDriveIdentifier, Handle* handle,
                                       const unsigned char* p_byOldDiskPassword, unsigned int dwLengthOldDiskPassword,
                                       const unsigned char* p_byNewDiskPassword, unsigned int dwLengthNewDiskPassword);
unsigned int DOV_SS_SetMasterPersonalPassword(char tokenDriveIdentifier, Handle* handle,
                                              const unsigned char* p_byNewMasterPersonalPassword,
                                              unsigned int dwLengthNewMasterPersonalPassword);
unsigned int DOV_SS_CreateUser(char tokenDriveIdentifier, Handle* handle, const unsigned char* p_byMasterDiskPassword,
                               unsigned int dwLengthMasterDiskPassword, const unsigned char* p_byNewUserDiskPassword,
                               unsigned int dwLengthNewUserDiskPassword,
                               const unsigned char* p_byNewUserPersonalPassword,
                               unsigned int dwLengthNewUserPersonalPassword, int iIsReadOnlyRequest);
unsigned int DOV_SS_SetUserDiskPassword(char tokenDriveIdentifier, Handle* handle,
                                        const unsigned char* p_byMasterDiskPassword,
                                        unsigned int dwLengthMasterDiskPassword,
                                        const unsigned char* p_byNewUserDiskPassword,
                                        unsigned int dwLengthNewUserDiskPassword);
unsigned int DOV_SS_DeleteUser(char tokenDriveIdentifier, Handle* handle, const unsigned char* p_byMasterDiskPassword,
                               unsigned int dwLengthMasterDiskPassword);

// Write protection, formatting, domain reset.
unsigned int DOV_SS_SetWriteProtect(char tokenDriveIdentifier, Handle* handle, unsigned char bySetValue_of_WriteProtect,
                                    unsigned char byForce);
unsigned int DOV_SS_DisableWriteProtect_Temporarily(char tokenDriveIdentifier, Handle* handle, unsigned char byForce);
unsigned int DOV_SS_GetWriteProtect(char tokenDriveIdentifier, Handle* handle,
                                    unsigned char* pbySetValue_of_WriteProtect, int* piIsCurrectWritable);
unsigned int DOV_SS_FormatPartition(char tokenDriveIdentifier, Handle* handle, const unsigned char* p_byVolumeLabel,
                                    unsigned int dwLengthVolumeLabel, int fileSystemType);
// Takes a domain index in place of a handle, so the caller needs no open session.
unsigned int DOV_DD_ResetPassword(char tokenDriveIdentifier, unsigned char byDomainIndex,
                                  const unsigned char* p_byNewMasterDiskPassword,
                                  unsigned int dwLengthNewMasterDiskPassword,
                                  const unsigned char* p_byNewMasterPersonPassword,
                                  unsigned int dwLengthNewMasterPersonPassword, const unsigned char* p_byVolumeLabel,
                                  unsigned int dwLengthVolumeLabel, int fileSystemType);

// CD partition update and CD-image signing.
unsigned int DOV_DD_StartUpdateCD(char tokenDriveIdentifier, Handle* handle,
                                  unsigned char bySessionRequestDuringCdUpdate);
// Addresses the domain by index and needs no handle, while DOV_SS_WriteBlockCD writes through a
// session.
unsigned int DOV_DD_SCSI_WriteBlockCD(char tokenDriveIdentifier, unsigned char byDomainIndex, unsigned int dwBlockIndex,
                                      unsigned int dwBlockCount, const unsigned char* p_byBlockData,
                                      unsigned int dwLengthBlockData);
unsigned int DOV_SS_WriteBlockCD(char tokenDriveIdentifier, Handle* handle, unsigned int dwBlockIndex,
                                 unsigned int dwBlockCount, const unsigned char* p_byBlockData,
                                 unsigned int dwLengthBlockData);
unsigned int DOV_SS_VerifyEndUpdateCD(char tokenDriveIdentifier, Handle* handle, unsigned int dwImageTotalBlockCount,
                                      const unsigned char* p_byCDImageSignature,
                                      unsigned int dwLengthCDImageSignature);
// The last argument is the signature that DOV_DD_Sign_CD_RSA_PublicKey puts out for the same
// modulus and public key. Codes 111 and 112 tell a refused key from a refused signature.
unsigned int DOV_SS_SetCDUpdateKey(char tokenDriveIdentifier, Handle* handle, unsigned int dwLengthRSAKeyBit,
                                   const unsigned char* p_byNewRSA_Modulus, const unsigned char* p_byNewRSA_PublicKey,
                                   const unsigned char* p_byInput_Signature_for_NewRSA_Modulus_PublicKey);
// Takes no token: the old key pair and the new public key all come from the caller, and the
// signature goes to the last buffer.
unsigned int DOV_DD_Sign_CD_RSA_PublicKey(unsigned int dwLengthRSAKeyBit, const unsigned char* p_byNewRSA_Modulus,
                                          const unsigned char* p_byNewRSA_PublicKey,
                                          const unsigned char* p_byOldRSA_Modulus,
                                          const unsigned char* p_byOldRSA_PrivateKey,
                                          unsigned char* p_byOutput_Signature_for_NewRSA_Modulus_PublicKey);
// No buffer lengths are passed, so the caller must size the three outputs from the key length; a
// 2048-bit modulus, for example, takes 256 bytes.
unsigned int DOV_DD_Make_CDKey(unsigned int dwLengthRSAKeyBit, unsigned char* p_byRSA_Modulus,
                               unsigned char* p_byRSA_PublicKey, unsigned char* p_byRSA_PrivateKey);
// Has a failure code of its own, 1, which no other call in the code list is tied to.
unsigned int DOV_DD_SignCdImage(const char* imageFile, unsigned int imageFileLength, const char* signatureFile,
                                unsigned int signatureFileLength, unsigned int dwLengthRSAKeyBit,
                                const unsigned char* modulus, const unsigned char* privateExponent);

// Manufacturer functions.
unsigned int DOV_DD_UpdateDeviceInfo(char tokenDriveIdentifier, const unsigned char* p_byDev_PWS,
                                     unsigned int dwLengthDev_PWS, _TUDV32UpdatedDeviceInfo* pDOV32UpdatedDeviceInfo);
// Code 11 here means a password could not be read, not a bad session index, and 63 means the key
// was not installed.
unsigned int DOV_DD_InstallDeviceAuthKey(char tokenDriveIdentifier, Handle* handle, const unsigned char* firstPassword,
                                         unsigned int firstLength, const unsigned char* secondPassword,
                                         unsigned int secondLength);

}  // namespace f3111
