// One trace wrapper per SDK API function the executor runs: it calls the function, writes
// the call's record with the parameters as they are after the call, and returns the
// function's result unchanged.
#pragma once

#include "families/f3111/api/Dov32Records.h"

namespace f3111 {

// Also queries the library information and writes a second record for it; the return value is the
// initialisation's code alone. A null pointer is logged as 0.
int Dw2Trace_DOV_InitAPI(unsigned int* dwSDK_Version);
// Its record has no parameter lines.
int Dw2Trace_DOV_CloseAPI();
// The return value is the SDK's code for the query; the answer itself arrives through the pointer.
int Dw2Trace_DOV_isHID(int* p_iCheckedResult);
// The answer comes through the pointer here as well, so test the return value before using it.
int Dw2Trace_DOV_isReady_HIDmode(int* p_iCheckedResult);
// The filter is passed by value, but the arrays it refers to stay with the caller and must live
// until the call returns. The log shows its pair count, not the pairs.
int Dw2Trace_DOV_DD_ListTokens(_TUDV32TokenListInfos* pTokenListInfos, _TUDV32TokenList_Filter oTokenList_Filter);
// Works by drive alone, without a session handle.
int Dw2Trace_DOV_DD_GetDeviceInfo(char tokenDriveIdentifier, _TUDV32DeviceInfo* pDOV32DeviceInfo);
// Takes no drive and no handle; the byte is logged as an integer.
int Dw2Trace_DOV_Force_to_Enable_HID_Channel(unsigned char byForce);
// The domain record is filled for the caller and dumped to the log after the call.
int Dw2Trace_DOV_SS_GetDomainStatus(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                    _TUDV32DomainInfo* pDOV32DomainInfo);
// Marks the handle releasable by another holder; a first answer of 23 (the slot of that
// user and domain is taken) frees the drive's related session and tries once more.
int Dw2Trace_DOV_DD_EstablishSession(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                     unsigned int dwDOV32SSHandleInfoStructSize,
                                     const unsigned char* p_byPersonalPassword, unsigned int dwLengthPersonalPassword);
// Session opening calls this itself when a slot is taken. The indices are 16 bits wide, unlike the
// byte-sized domain index of the password reset.
int Dw2Trace_DOV_DD_MaliciouslyReleaseTheRelatedSecureSession(char tokenDriveIdentifier, unsigned short byDomainIndex,
                                                              unsigned short byUserIndex);
// The size is handed on as given; the wrapper does not compare it with the structure.
int Dw2Trace_DOV_SS_ReleaseSecureSession(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                         unsigned int dwDOV32SSHandleInfoStructSize);
// Logs in with the login mode the wrapper always asks for (the function's last argument 1).
int Dw2Trace_DOV_SS_Login(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, const unsigned char* p_byDiskPassword,
                          unsigned int dwLengthDiskPassword);
// The record shows the handle as it is after the logout.
int Dw2Trace_DOV_SS_Logout(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned char byForce);
// The hidden-area pages show their length only.
int Dw2Trace_DOV_SS_ReadHiddenArea(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned int dwPageIndex,
                                   unsigned int dwPageCount, unsigned char* p_byBuf, unsigned int dwLengthBuf);
// Expects the length in bytes beside the page range and does not check that the two agree.
int Dw2Trace_DOV_SS_WriteHiddenArea(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned int dwPageIndex,
                                    unsigned int dwPageCount, const unsigned char* p_byBuf, unsigned int dwLengthBuf);
// Its record starts with the handle and has no drive line.
int Dw2Trace_DOV_SS_ClearHiddenArea_UniteSize(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                              unsigned int dwPageIndex, unsigned int dwPageCount);
// The old password comes first, then the new one. Both pairs have the same types, so the compiler
// does not catch a swap.
int Dw2Trace_DOV_SS_ChangeDiskPassword(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                       const unsigned char* p_byOldDiskPassword, unsigned int dwLengthOldDiskPassword,
                                       const unsigned char* p_byNewDiskPassword, unsigned int dwLengthNewDiskPassword);
// Takes no old password, just the new one and its length.
int Dw2Trace_DOV_SS_SetMasterPersonalPassword(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                              const unsigned char* p_byNewMasterPersonalPassword,
                                              unsigned int dwLengthNewMasterPersonalPassword);
// The order of the pairs is master disk, new user disk, new user personal password. They are
// logged as stars with their lengths.
int Dw2Trace_DOV_SS_CreateUser(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                               const unsigned char* p_byMasterDiskPassword, unsigned int dwLengthMasterDiskPassword,
                               const unsigned char* p_byNewUserDiskPassword, unsigned int dwLengthNewUserDiskPassword,
                               const unsigned char* p_byNewUserPersonalPassword,
                               unsigned int dwLengthNewUserPersonalPassword, int iIsReadOnlyRequest);
// The master disk password comes first, then the user's new one.
int Dw2Trace_DOV_SS_SetUserDiskPassword(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                        const unsigned char* p_byMasterDiskPassword,
                                        unsigned int dwLengthMasterDiskPassword,
                                        const unsigned char* p_byNewUserDiskPassword,
                                        unsigned int dwLengthNewUserDiskPassword);
// The user is not named by a separate argument.
int Dw2Trace_DOV_SS_DeleteUser(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                               const unsigned char* p_byMasterDiskPassword, unsigned int dwLengthMasterDiskPassword);
// The value to set comes before byForce; both are plain bytes and easy to swap.
int Dw2Trace_DOV_SS_SetWriteProtect(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                    unsigned char bySetValue_of_WriteProtect, unsigned char byForce);
// Has byForce but no value to set.
int Dw2Trace_DOV_SS_DisableWriteProtect_Temporarily(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                                    unsigned char byForce);
// Both results come through pointers. A null pointer is logged as 0, the same as a stored zero.
int Dw2Trace_DOV_SS_GetWriteProtect(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                    unsigned char* pbySetValue_of_WriteProtect, int* piIsCurrectWritable);
// The label appears in the log as a hex dump, and the file system type is not logged.
int Dw2Trace_DOV_SS_FormatPartition(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                    const unsigned char* p_byVolumeLabel, unsigned int dwLengthVolumeLabel,
                                    int fileSystemType);
// Needs no session handle; the domain is chosen by index. The passwords are masked in the log, the
// volume label is not.
int Dw2Trace_DOV_DD_ResetPassword(char tokenDriveIdentifier, unsigned char byDomainIndex,
                                  const unsigned char* p_byNewMasterDiskPassword,
                                  unsigned int dwLengthNewMasterDiskPassword,
                                  const unsigned char* p_byNewMasterPersonPassword,
                                  unsigned int dwLengthNewMasterPersonPassword, const unsigned char* p_byVolumeLabel,
                                  unsigned int dwLengthVolumeLabel, int fileSystemType);
// The last byte is passed to the SDK unchanged.
int Dw2Trace_DOV_DD_StartUpdateCD(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                  unsigned char bySessionRequestDuringCdUpdate);
// Writes without a handle, by domain index. The block data goes to the log in full, so big
// transfers make big records.
int Dw2Trace_DOV_DD_SCSI_WriteBlockCD(char tokenDriveIdentifier, unsigned char byDomainIndex, unsigned int dwBlockIndex,
                                      unsigned int dwBlockCount, const unsigned char* p_byBlockData,
                                      unsigned int dwLengthBlockData);
// The same write through a session handle, with the data logged in full as well.
int Dw2Trace_DOV_SS_WriteBlockCD(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned int dwBlockIndex,
                                 unsigned int dwBlockCount, const unsigned char* p_byBlockData,
                                 unsigned int dwLengthBlockData);
// Expects the total number of blocks in the image, not the count of the last write.
int Dw2Trace_DOV_SS_VerifyEndUpdateCD(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                      unsigned int dwImageTotalBlockCount, const unsigned char* p_byCDImageSignature,
                                      unsigned int dwLengthCDImageSignature);
// The key length is in bits, and the log masks an eighth of it in bytes for each buffer: 2048 bits
// show as 256 stars.
int Dw2Trace_DOV_SS_SetCDUpdateKey(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                   unsigned int dwLengthRSAKeyBit, const unsigned char* p_byNewRSA_Modulus,
                                   const unsigned char* p_byNewRSA_PublicKey,
                                   const unsigned char* p_byInput_Signature_for_NewRSA_Modulus_PublicKey);
// Fills three buffers that the caller provides and owns. The length is in bits, and the keys
// appear in the log as stars.
int Dw2Trace_DOV_DD_Make_CDKey(unsigned int dwLengthRSAKeyBit, unsigned char* p_byRSA_Modulus,
                               unsigned char* p_byRSA_PublicKey, unsigned char* p_byRSA_PrivateKey);
// The record holds the drive and the handle, nothing more.
int Dw2Trace_DOV_DD__Set_Medium_Changed(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle);
// The device record must span at least its kSize bytes, because the log dumps that many.
int Dw2Trace_DOV_DD_UpdateDeviceInfo(char tokenDriveIdentifier, const unsigned char* p_byDev_PWS,
                                     unsigned int dwLengthDev_PWS, _TUDV32UpdatedDeviceInfo* pDOV32UpdatedDeviceInfo);

}  // namespace f3111
