// One trace wrapper per SDK API function the executor runs: it calls the function, writes
// the call's record with the parameters as they are after the call, and returns the
// function's result unchanged.
#pragma once

#include "families/f3111/api/Dov32Records.h"

namespace f3111 {

int Dw2Trace_DOV_InitAPI(unsigned int* dwSDK_Version);
int Dw2Trace_DOV_CloseAPI();
int Dw2Trace_DOV_isHID(int* p_iCheckedResult);
int Dw2Trace_DOV_isReady_HIDmode(int* p_iCheckedResult);
int Dw2Trace_DOV_DD_ListTokens(_TUDV32TokenListInfos* pTokenListInfos, _TUDV32TokenList_Filter oTokenList_Filter);
int Dw2Trace_DOV_DD_GetDeviceInfo(char tokenDriveIdentifier, _TUDV32DeviceInfo* pDOV32DeviceInfo);
int Dw2Trace_DOV_Force_to_Enable_HID_Channel(unsigned char byForce);
int Dw2Trace_DOV_SS_GetDomainStatus(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                    _TUDV32DomainInfo* pDOV32DomainInfo);
// Marks the handle releasable by another holder; a first answer of 23 (the slot of that
// user and domain is taken) frees the drive's related session and tries once more.
int Dw2Trace_DOV_DD_EstablishSession(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                     unsigned int dwDOV32SSHandleInfoStructSize,
                                     const unsigned char* p_byPersonalPassword, unsigned int dwLengthPersonalPassword);
int Dw2Trace_DOV_DD_MaliciouslyReleaseTheRelatedSecureSession(char tokenDriveIdentifier, unsigned short byDomainIndex,
                                                              unsigned short byUserIndex);
int Dw2Trace_DOV_SS_ReleaseSecureSession(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                         unsigned int dwDOV32SSHandleInfoStructSize);
// Logs in with the login mode the wrapper always asks for (the function's last argument 1).
int Dw2Trace_DOV_SS_Login(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, const unsigned char* p_byDiskPassword,
                          unsigned int dwLengthDiskPassword);
int Dw2Trace_DOV_SS_Logout(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned char byForce);

}  // namespace f3111
