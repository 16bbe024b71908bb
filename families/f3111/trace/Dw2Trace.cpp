#include "families/f3111/trace/Dw2Trace.h"

#include <array>

#include "families/f3111/api/Dov32Api.h"
#include "families/f3111/api/Dov32Codes.h"
#include "families/f3111/trace/Dw2Format.h"
#include "frame/TraceRecord.h"

namespace f3111 {
namespace {

int Result(unsigned int result)
{
    return static_cast<int>(result);
}

std::string Token(char token)
{
    return Dw2FormatParamByte("tokenDriveIdentifier", static_cast<std::uint8_t>(token));
}

// The record of a hidden-area transfer: the pages stay out of the log.
void HiddenAreaRecord(const char* name, int result, char token, const _TUDV32SSHandleInfo* handle,
                      unsigned int dwPageIndex, unsigned int dwPageCount, const unsigned char* p_byBuf,
                      unsigned int dwLengthBuf)
{
    udw::TraceRecord(name, result)
        .Line(Token(token))
        .Line(Dw2DumpSSHandleInfo(handle))
        .Line(Dw2FormatParamInt("dwPageIndex", dwPageIndex))
        .Line(Dw2FormatParamInt("dwPageCount", dwPageCount))
        .Line(Dw2FormatParamLength("p_byBuf", p_byBuf, dwLengthBuf))
        .Line(Dw2FormatParamInt("dwLengthBuf", dwLengthBuf))
        .Write();
}

}  // namespace

int Dw2Trace_DOV_InitAPI(unsigned int* dwSDK_Version)
{
    const int result = Result(DOV_InitAPI(dwSDK_Version));
    udw::TraceRecord("DOV_InitAPI", result)
        .Line(Dw2FormatParamInt("*dwSDK_Version", dwSDK_Version != nullptr ? *dwSDK_Version : 0))
        .Write();
    std::array<char, 100> buffer{};
    const int info = Result(GetDllInfo(buffer.data(), buffer.size()));
    udw::TraceRecord("GetDllInfo", info)
        .Line(Dw2DumpSdkVersion(reinterpret_cast<const unsigned char*>(buffer.data())))
        .Write();
    return result;
}

int Dw2Trace_DOV_CloseAPI()
{
    const int result = Result(DOV_CloseAPI());
    udw::TraceRecord("DOV_CloseAPI", result).Write();
    return result;
}

int Dw2Trace_DOV_isHID(int* p_iCheckedResult)
{
    const int result = Result(DOV_isHID(p_iCheckedResult));
    udw::TraceRecord("DOV_isHID", result)
        .Line(Dw2FormatParamInt("*p_iCheckedResult", p_iCheckedResult != nullptr ? *p_iCheckedResult : 0))
        .Write();
    return result;
}

int Dw2Trace_DOV_isReady_HIDmode(int* p_iCheckedResult)
{
    const int result = Result(DOV_isReady_HIDmode(p_iCheckedResult));
    udw::TraceRecord("DOV_isReady_HIDmode", result)
        .Line(Dw2FormatParamInt("*p_iCheckedResult", p_iCheckedResult != nullptr ? *p_iCheckedResult : 0))
        .Write();
    return result;
}

int Dw2Trace_DOV_DD_ListTokens(_TUDV32TokenListInfos* pTokenListInfos, _TUDV32TokenList_Filter oTokenList_Filter)
{
    const int result = Result(DOV_DD_ListTokens(pTokenListInfos, oTokenList_Filter));
    udw::TraceRecord("DOV_DD_ListTokens", result)
        .Line(Dw2DumpTokenListInfos(pTokenListInfos))
        .Line(Dw2FormatParamBuffer("&oTokenList_Filter", &oTokenList_Filter, sizeof oTokenList_Filter))
        .Write();
    return result;
}

int Dw2Trace_DOV_DD_GetDeviceInfo(char tokenDriveIdentifier, _TUDV32DeviceInfo* pDOV32DeviceInfo)
{
    const int result = Result(DOV_DD_GetDeviceInfo(tokenDriveIdentifier, pDOV32DeviceInfo));
    udw::TraceRecord("DOV_DD_GetDeviceInfo", result)
        .Line(Token(tokenDriveIdentifier))
        .Line(Dw2DumpDeviceInfo(pDOV32DeviceInfo))
        .Write();
    return result;
}

int Dw2Trace_DOV_Force_to_Enable_HID_Channel(unsigned char byForce)
{
    const int result = Result(DOV_Force_to_Enable_HID_Channel(byForce));
    udw::TraceRecord("DOV_Force_to_Enable_HID_Channel", result).Line(Dw2FormatParamInt("byForce", byForce)).Write();
    return result;
}

int Dw2Trace_DOV_SS_GetDomainStatus(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                    _TUDV32DomainInfo* pDOV32DomainInfo)
{
    const int result = Result(DOV_SS_GetDomainStatus(tokenDriveIdentifier, handle, pDOV32DomainInfo));
    udw::TraceRecord("DOV_SS_GetDomainStatus", result)
        .Line(Token(tokenDriveIdentifier))
        .Line(Dw2DumpSSHandleInfo(handle))
        .Line(Dw2DumpDomainInfo(pDOV32DomainInfo))
        .Write();
    return result;
}

int Dw2Trace_DOV_DD_EstablishSession(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                     unsigned int dwDOV32SSHandleInfoStructSize,
                                     const unsigned char* p_byPersonalPassword, unsigned int dwLengthPersonalPassword)
{
    if (handle != nullptr) handle->byMaliciousTerminationSupported = 1;
    const auto establish = [&] {
        return Result(DOV_DD_EstablishSession(tokenDriveIdentifier, handle, dwDOV32SSHandleInfoStructSize,
                                              p_byPersonalPassword, dwLengthPersonalPassword));
    };
    int result = establish();
    if (result == static_cast<int>(kDovSlotTaken) && handle != nullptr) {
        Dw2Trace_DOV_DD_MaliciouslyReleaseTheRelatedSecureSession(tokenDriveIdentifier, handle->byDomainIndex,
                                                                  handle->byUserIndex);
        result = establish();
    }
    udw::TraceRecord("DOV2_DD_EstablishSession", result)
        .Line(Token(tokenDriveIdentifier))
        .Line(Dw2DumpSSHandleInfo(handle))
        .Line(Dw2FormatParamInt("dwDOV32SSHandleInfoStructSize", dwDOV32SSHandleInfoStructSize))
        .Line(Dw2FormatParamMasked("p_byPersonalPassword", p_byPersonalPassword))
        .Line(Dw2FormatParamInt("dwLengthPersonalPassword", dwLengthPersonalPassword))
        .Write();
    return result;
}

int Dw2Trace_DOV_DD_MaliciouslyReleaseTheRelatedSecureSession(char tokenDriveIdentifier, unsigned short byDomainIndex,
                                                              unsigned short byUserIndex)
{
    const int result =
        Result(DOV_DD_MaliciouslyReleaseTheRelatedSecureSession(tokenDriveIdentifier, byDomainIndex, byUserIndex));
    udw::TraceRecord("DOV_DD_MaliciouslyReleaseTheRelatedSecureSession", result)
        .Line(Token(tokenDriveIdentifier))
        .Line(Dw2FormatParamInt("byDomainIndex", byDomainIndex))
        .Line(Dw2FormatParamInt("byUserIndex", byUserIndex))
        .Write();
    return result;
}

int Dw2Trace_DOV_SS_ReleaseSecureSession(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                         unsigned int dwDOV32SSHandleInfoStructSize)
{
    const int result = Result(DOV_SS_ReleaseSecureSession(tokenDriveIdentifier, handle, dwDOV32SSHandleInfoStructSize));
    udw::TraceRecord("DOV_SS_ReleaseSecureSession", result)
        .Line(Token(tokenDriveIdentifier))
        .Line(Dw2DumpSSHandleInfo(handle))
        .Line(Dw2FormatParamInt("dwDOV32SSHandleInfoStructSize", dwDOV32SSHandleInfoStructSize))
        .Write();
    return result;
}

int Dw2Trace_DOV_SS_Login(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, const unsigned char* p_byDiskPassword,
                          unsigned int dwLengthDiskPassword)
{
    const int result = Result(DOV_SS_Login(tokenDriveIdentifier, handle, p_byDiskPassword, dwLengthDiskPassword, 1));
    udw::TraceRecord("DOV_SS_Login", result)
        .Line(Dw2DumpSSHandleInfo(handle))
        .Line(Dw2FormatParamMasked("p_byDiskPassword", p_byDiskPassword))
        .Line(Dw2FormatParamInt("dwLengthDiskPassword", dwLengthDiskPassword))
        .Write();
    return result;
}

int Dw2Trace_DOV_SS_Logout(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned char byForce)
{
    const int result = Result(DOV_SS_Logout(tokenDriveIdentifier, handle, byForce));
    udw::TraceRecord("DOV_SS_Logout", result)
        .Line(Token(tokenDriveIdentifier))
        .Line(Dw2DumpSSHandleInfo(handle))
        .Line(Dw2FormatParamByte("byForce", byForce))
        .Write();
    return result;
}

int Dw2Trace_DOV_SS_ReadHiddenArea(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned int dwPageIndex,
                                   unsigned int dwPageCount, unsigned char* p_byBuf, unsigned int dwLengthBuf)
{
    const int result =
        Result(DOV_SS_ReadHiddenArea(tokenDriveIdentifier, handle, dwPageIndex, dwPageCount, p_byBuf, dwLengthBuf));
    HiddenAreaRecord("DOV_SS_ReadHiddenArea", result, tokenDriveIdentifier, handle, dwPageIndex, dwPageCount, p_byBuf,
                     dwLengthBuf);
    return result;
}

int Dw2Trace_DOV_SS_WriteHiddenArea(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned int dwPageIndex,
                                    unsigned int dwPageCount, const unsigned char* p_byBuf, unsigned int dwLengthBuf)
{
    const int result =
        Result(DOV_SS_WriteHiddenArea(tokenDriveIdentifier, handle, dwPageIndex, dwPageCount, p_byBuf, dwLengthBuf));
    HiddenAreaRecord("DOV_SS_WriteHiddenArea", result, tokenDriveIdentifier, handle, dwPageIndex, dwPageCount, p_byBuf,
                     dwLengthBuf);
    return result;
}

int Dw2Trace_DOV_SS_ClearHiddenArea_UniteSize(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                              unsigned int dwPageIndex, unsigned int dwPageCount)
{
    const int result = Result(DOV_SS_ClearHiddenArea_UniteSize(tokenDriveIdentifier, handle, dwPageIndex, dwPageCount));
    udw::TraceRecord("DOV_SS_ClearHiddenArea_UniteSize", result)
        .Line(Dw2DumpSSHandleInfo(handle))
        .Line(Dw2FormatParamInt("dwPageIndex", dwPageIndex))
        .Line(Dw2FormatParamInt("dwPageCount", dwPageCount))
        .Write();
    return result;
}

int Dw2Trace_DOV_SS_ChangeDiskPassword(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                       const unsigned char* p_byOldDiskPassword, unsigned int dwLengthOldDiskPassword,
                                       const unsigned char* p_byNewDiskPassword, unsigned int dwLengthNewDiskPassword)
{
    const int result = Result(DOV_SS_ChangeDiskPassword(tokenDriveIdentifier, handle, p_byOldDiskPassword,
                                                        dwLengthOldDiskPassword, p_byNewDiskPassword,
                                                        dwLengthNewDiskPassword));
    udw::TraceRecord("DOV_SS_ChangeDiskPassword", result)
        .Line(Token(tokenDriveIdentifier))
        .Line(Dw2DumpSSHandleInfo(handle))
        .Line(Dw2FormatParamMasked("p_byOldDiskPassword", p_byOldDiskPassword))
        .Line(Dw2FormatParamInt("dwLengthOldDiskPassword", dwLengthOldDiskPassword))
        .Line(Dw2FormatParamMasked("p_byNewDiskPassword", p_byNewDiskPassword))
        .Line(Dw2FormatParamInt("dwLengthNewDiskPassword", dwLengthNewDiskPassword))
        .Write();
    return result;
}

int Dw2Trace_DOV_SS_SetMasterPersonalPassword(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                              const unsigned char* p_byNewMasterPersonalPassword,
                                              unsigned int dwLengthNewMasterPersonalPassword)
{
    const int result = Result(DOV_SS_SetMasterPersonalPassword(tokenDriveIdentifier, handle,
                                                               p_byNewMasterPersonalPassword,
                                                               dwLengthNewMasterPersonalPassword));
    udw::TraceRecord("DOV_SS_SetMasterPersonalPassword", result)
        .Line(Token(tokenDriveIdentifier))
        .Line(Dw2DumpSSHandleInfo(handle))
        .Line(Dw2FormatParamMasked("p_byNewMasterPersonalPassword", p_byNewMasterPersonalPassword))
        .Line(Dw2FormatParamInt("dwLengthNewMasterPersonalPassword", dwLengthNewMasterPersonalPassword))
        .Write();
    return result;
}

int Dw2Trace_DOV_SS_CreateUser(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                               const unsigned char* p_byMasterDiskPassword, unsigned int dwLengthMasterDiskPassword,
                               const unsigned char* p_byNewUserDiskPassword, unsigned int dwLengthNewUserDiskPassword,
                               const unsigned char* p_byNewUserPersonalPassword,
                               unsigned int dwLengthNewUserPersonalPassword, int iIsReadOnlyRequest)
{
    const int result = Result(DOV_SS_CreateUser(tokenDriveIdentifier, handle, p_byMasterDiskPassword,
                                                dwLengthMasterDiskPassword, p_byNewUserDiskPassword,
                                                dwLengthNewUserDiskPassword, p_byNewUserPersonalPassword,
                                                dwLengthNewUserPersonalPassword, iIsReadOnlyRequest));
    udw::TraceRecord("DOV_SS_CreateUser", result)
        .Line(Token(tokenDriveIdentifier))
        .Line(Dw2DumpSSHandleInfo(handle))
        .Line(Dw2FormatParamMasked("p_byMasterDiskPassword", p_byMasterDiskPassword))
        .Line(Dw2FormatParamInt("dwLengthMasterDiskPassword", dwLengthMasterDiskPassword))
        .Line(Dw2FormatParamMasked("p_byNewUserDiskPassword", p_byNewUserDiskPassword))
        .Line(Dw2FormatParamInt("dwLengthNewUserDiskPassword", dwLengthNewUserDiskPassword))
        .Line(Dw2FormatParamMasked("p_byNewUserPersonalPassword", p_byNewUserPersonalPassword))
        .Line(Dw2FormatParamInt("dwLengthNewUserPersonalPassword", dwLengthNewUserPersonalPassword))
        .Line(Dw2FormatParamInt("iIsReadOnlyRequest", static_cast<std::uint32_t>(iIsReadOnlyRequest)))
        .Write();
    return result;
}

int Dw2Trace_DOV_SS_SetUserDiskPassword(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                        const unsigned char* p_byMasterDiskPassword,
                                        unsigned int dwLengthMasterDiskPassword,
                                        const unsigned char* p_byNewUserDiskPassword,
                                        unsigned int dwLengthNewUserDiskPassword)
{
    const int result = Result(DOV_SS_SetUserDiskPassword(tokenDriveIdentifier, handle, p_byMasterDiskPassword,
                                                         dwLengthMasterDiskPassword, p_byNewUserDiskPassword,
                                                         dwLengthNewUserDiskPassword));
    udw::TraceRecord("DOV_SS_SetUserDiskPassword", result)
        .Line(Token(tokenDriveIdentifier))
        .Line(Dw2DumpSSHandleInfo(handle))
        .Line(Dw2FormatParamMasked("p_byMasterDiskPassword", p_byMasterDiskPassword))
        .Line(Dw2FormatParamInt("dwLengthMasterDiskPassword", dwLengthMasterDiskPassword))
        .Line(Dw2FormatParamMasked("p_byNewUserDiskPassword", p_byNewUserDiskPassword))
        .Line(Dw2FormatParamInt("dwLengthNewUserDiskPassword", dwLengthNewUserDiskPassword))
        .Write();
    return result;
}

int Dw2Trace_DOV_SS_DeleteUser(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                               const unsigned char* p_byMasterDiskPassword, unsigned int dwLengthMasterDiskPassword)
{
    const int result =
        Result(DOV_SS_DeleteUser(tokenDriveIdentifier, handle, p_byMasterDiskPassword, dwLengthMasterDiskPassword));
    udw::TraceRecord("DOV_SS_DeleteUser", result)
        .Line(Token(tokenDriveIdentifier))
        .Line(Dw2DumpSSHandleInfo(handle))
        .Line(Dw2FormatParamMasked("p_byMasterDiskPassword", p_byMasterDiskPassword))
        .Line(Dw2FormatParamInt("dwLengthMasterDiskPassword", dwLengthMasterDiskPassword))
        .Write();
    return result;
}

int Dw2Trace_DOV_SS_SetWriteProtect(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                    unsigned char bySetValue_of_WriteProtect, unsigned char byForce)
{
    const int result =
        Result(DOV_SS_SetWriteProtect(tokenDriveIdentifier, handle, bySetValue_of_WriteProtect, byForce));
    udw::TraceRecord("DOV_SS_SetWriteProtect", result)
        .Line(Token(tokenDriveIdentifier))
        .Line(Dw2DumpSSHandleInfo(handle))
        .Line(Dw2FormatParamByte("bySetValue_of_WriteProtect", bySetValue_of_WriteProtect))
        .Line(Dw2FormatParamByte("byForce", byForce))
        .Write();
    return result;
}

int Dw2Trace_DOV_SS_DisableWriteProtect_Temporarily(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                                    unsigned char byForce)
{
    const int result = Result(DOV_SS_DisableWriteProtect_Temporarily(tokenDriveIdentifier, handle, byForce));
    udw::TraceRecord("DOV_SS_DisableWriteProtect_Temporarily", result)
        .Line(Token(tokenDriveIdentifier))
        .Line(Dw2DumpSSHandleInfo(handle))
        .Line(Dw2FormatParamByte("byForce", byForce))
        .Write();
    return result;
}

int Dw2Trace_DOV_SS_GetWriteProtect(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                    unsigned char* pbySetValue_of_WriteProtect, int* piIsCurrectWritable)
{
    const int result =
        Result(DOV_SS_GetWriteProtect(tokenDriveIdentifier, handle, pbySetValue_of_WriteProtect, piIsCurrectWritable));
    udw::TraceRecord("DOV_SS_GetWriteProtect", result)
        .Line(Token(tokenDriveIdentifier))
        .Line(Dw2DumpSSHandleInfo(handle))
        .Line(Dw2FormatParamByte("*pbySetValue_of_WriteProtect",
                                 pbySetValue_of_WriteProtect != nullptr ? *pbySetValue_of_WriteProtect : 0))
        .Line(Dw2FormatParamInt("*piIsCurrectWritable",
                                static_cast<std::uint32_t>(piIsCurrectWritable != nullptr ? *piIsCurrectWritable : 0)))
        .Write();
    return result;
}

int Dw2Trace_DOV_SS_FormatPartition(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                    const unsigned char* p_byVolumeLabel, unsigned int dwLengthVolumeLabel,
                                    int fileSystemType)
{
    const int result = Result(
        DOV_SS_FormatPartition(tokenDriveIdentifier, handle, p_byVolumeLabel, dwLengthVolumeLabel, fileSystemType));
    udw::TraceRecord("DOV_SS_FormatPartition", result)
        .Line(Token(tokenDriveIdentifier))
        .Line(Dw2DumpSSHandleInfo(handle))
        .Line(Dw2FormatParamBuffer("p_byVolumeLabel", p_byVolumeLabel, dwLengthVolumeLabel))
        .Line(Dw2FormatParamInt("dwLengthVolumeLabel", dwLengthVolumeLabel))
        .Write();
    return result;
}

int Dw2Trace_DOV_DD_ResetPassword(char tokenDriveIdentifier, unsigned char byDomainIndex,
                                  const unsigned char* p_byNewMasterDiskPassword,
                                  unsigned int dwLengthNewMasterDiskPassword,
                                  const unsigned char* p_byNewMasterPersonPassword,
                                  unsigned int dwLengthNewMasterPersonPassword, const unsigned char* p_byVolumeLabel,
                                  unsigned int dwLengthVolumeLabel, int fileSystemType)
{
    const int result = Result(DOV_DD_ResetPassword(tokenDriveIdentifier, byDomainIndex, p_byNewMasterDiskPassword,
                                                   dwLengthNewMasterDiskPassword, p_byNewMasterPersonPassword,
                                                   dwLengthNewMasterPersonPassword, p_byVolumeLabel,
                                                   dwLengthVolumeLabel, fileSystemType));
    udw::TraceRecord("DOV_DD_ResetPassword", result)
        .Line(Token(tokenDriveIdentifier))
        .Line(Dw2FormatParamByte("byDomainIndex", byDomainIndex))
        .Line(Dw2FormatParamMasked("p_byNewMasterDiskPassword", p_byNewMasterDiskPassword))
        .Line(Dw2FormatParamInt("dwLengthNewMasterDiskPassword", dwLengthNewMasterDiskPassword))
        .Line(Dw2FormatParamMasked("p_byNewMasterPersonPassword", p_byNewMasterPersonPassword))
        .Line(Dw2FormatParamInt("dwLengthNewMasterPersonPassword", dwLengthNewMasterPersonPassword))
        .Line(Dw2FormatParamBuffer("p_byVolumeLabel", p_byVolumeLabel, dwLengthVolumeLabel))
        .Line(Dw2FormatParamInt("dwLengthVolumeLabel", dwLengthVolumeLabel))
        .Write();
    return result;
}

int Dw2Trace_DOV_DD_StartUpdateCD(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                  unsigned char bySessionRequestDuringCdUpdate)
{
    const int result = Result(DOV_DD_StartUpdateCD(tokenDriveIdentifier, handle, bySessionRequestDuringCdUpdate));
    udw::TraceRecord("DOV_DD_StartUpdateCD", result)
        .Line(Token(tokenDriveIdentifier))
        .Line(Dw2DumpSSHandleInfo(handle))
        .Line(Dw2FormatParamByte("bySessionRequestDuringCdUpdate", bySessionRequestDuringCdUpdate))
        .Write();
    return result;
}

int Dw2Trace_DOV_DD_SCSI_WriteBlockCD(char tokenDriveIdentifier, unsigned char byDomainIndex, unsigned int dwBlockIndex,
                                      unsigned int dwBlockCount, const unsigned char* p_byBlockData,
                                      unsigned int dwLengthBlockData)
{
    const int result = Result(DOV_DD_SCSI_WriteBlockCD(tokenDriveIdentifier, byDomainIndex, dwBlockIndex, dwBlockCount,
                                                       p_byBlockData, dwLengthBlockData));
    udw::TraceRecord("DOV_DD_SCSI_WriteBlockCD", result)
        .Line(Token(tokenDriveIdentifier))
        .Line(Dw2FormatParamByte("byDomainIndex", byDomainIndex))
        .Line(Dw2FormatParamInt("dwBlockIndex", dwBlockIndex))
        .Line(Dw2FormatParamInt("dwBlockCount", dwBlockCount))
        .Line(Dw2FormatParamBuffer("p_byBlockData", p_byBlockData, dwLengthBlockData))
        .Line(Dw2FormatParamInt("dwLengthBlockData", dwLengthBlockData))
        .Write();
    return result;
}

int Dw2Trace_DOV_SS_WriteBlockCD(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned int dwBlockIndex,
                                 unsigned int dwBlockCount, const unsigned char* p_byBlockData,
                                 unsigned int dwLengthBlockData)
{
    const int result = Result(
        DOV_SS_WriteBlockCD(tokenDriveIdentifier, handle, dwBlockIndex, dwBlockCount, p_byBlockData, dwLengthBlockData));
    udw::TraceRecord("DOV_SS_WriteBlockCD", result)
        .Line(Token(tokenDriveIdentifier))
        .Line(Dw2DumpSSHandleInfo(handle))
        .Line(Dw2FormatParamInt("dwBlockIndex", dwBlockIndex))
        .Line(Dw2FormatParamInt("dwBlockCount", dwBlockCount))
        .Line(Dw2FormatParamBuffer("p_byBlockData", p_byBlockData, dwLengthBlockData))
        .Line(Dw2FormatParamInt("dwLengthBlockData", dwLengthBlockData))
        .Write();
    return result;
}

int Dw2Trace_DOV_SS_VerifyEndUpdateCD(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                      unsigned int dwImageTotalBlockCount, const unsigned char* p_byCDImageSignature,
                                      unsigned int dwLengthCDImageSignature)
{
    const int result = Result(DOV_SS_VerifyEndUpdateCD(tokenDriveIdentifier, handle, dwImageTotalBlockCount,
                                                       p_byCDImageSignature, dwLengthCDImageSignature));
    udw::TraceRecord("DOV_SS_VerifyEndUpdateCD", result)
        .Line(Token(tokenDriveIdentifier))
        .Line(Dw2DumpSSHandleInfo(handle))
        .Line(Dw2FormatParamInt("dwImageTotalBlockCount", dwImageTotalBlockCount))
        .Line(Dw2FormatParamMasked("p_byCDImageSignature", p_byCDImageSignature))
        .Line(Dw2FormatParamInt("dwLengthCDImageSignature", dwLengthCDImageSignature))
        .Write();
    return result;
}

int Dw2Trace_DOV_SS_SetCDUpdateKey(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                   unsigned int dwLengthRSAKeyBit, const unsigned char* p_byNewRSA_Modulus,
                                   const unsigned char* p_byNewRSA_PublicKey,
                                   const unsigned char* p_byInput_Signature_for_NewRSA_Modulus_PublicKey)
{
    const int result = Result(DOV_SS_SetCDUpdateKey(tokenDriveIdentifier, handle, dwLengthRSAKeyBit, p_byNewRSA_Modulus,
                                                    p_byNewRSA_PublicKey,
                                                    p_byInput_Signature_for_NewRSA_Modulus_PublicKey));
    udw::TraceRecord("DOV_SS_SetCDUpdateKey", result)
        .Line(Token(tokenDriveIdentifier))
        .Line(Dw2DumpSSHandleInfo(handle))
        .Line(Dw2FormatParamInt("dwLengthRSAKeyBit", dwLengthRSAKeyBit))
        .Line(Dw2FormatParamMasked("p_byNewRSA_Modulus", p_byNewRSA_Modulus))
        .Line(Dw2FormatParamMasked("p_byNewRSA_PublicKey", p_byNewRSA_PublicKey))
        .Line(Dw2FormatParamMasked("p_byInput_Signature_for_NewRSA_Modulus_PublicKey",
                                   p_byInput_Signature_for_NewRSA_Modulus_PublicKey))
        .Write();
    return result;
}

int Dw2Trace_DOV_DD_Make_CDKey(unsigned int dwLengthRSAKeyBit, unsigned char* p_byRSA_Modulus,
                               unsigned char* p_byRSA_PublicKey, unsigned char* p_byRSA_PrivateKey)
{
    const int result =
        Result(DOV_DD_Make_CDKey(dwLengthRSAKeyBit, p_byRSA_Modulus, p_byRSA_PublicKey, p_byRSA_PrivateKey));
    udw::TraceRecord("DOV_DD_Make_CDKey", result)
        .Line(Dw2FormatParamInt("dwLengthRSAKeyBit", dwLengthRSAKeyBit))
        .Line(Dw2FormatParamMasked("p_byRSA_Modulus", p_byRSA_Modulus))
        .Line(Dw2FormatParamMasked("p_byRSA_PublicKey", p_byRSA_PublicKey))
        .Line(Dw2FormatParamMasked("p_byRSA_PrivateKey", p_byRSA_PrivateKey))
        .Write();
    return result;
}

int Dw2Trace_DOV_DD__Set_Medium_Changed(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle)
{
    const int result = Result(DOV_DD__Set_Medium_Changed(tokenDriveIdentifier, handle));
    udw::TraceRecord("DOV_DD__Set_Medium_Changed", result)
        .Line(Token(tokenDriveIdentifier))
        .Line(Dw2DumpSSHandleInfo(handle))
        .Write();
    return result;
}

int Dw2Trace_DOV_DD_UpdateDeviceInfo(char tokenDriveIdentifier, const unsigned char* p_byDev_PWS,
                                     unsigned int dwLengthDev_PWS, _TUDV32UpdatedDeviceInfo* pDOV32UpdatedDeviceInfo)
{
    const int result =
        Result(DOV_DD_UpdateDeviceInfo(tokenDriveIdentifier, p_byDev_PWS, dwLengthDev_PWS, pDOV32UpdatedDeviceInfo));
    udw::TraceRecord("DOV_DD_UpdateDeviceInfo", result)
        .Line(Token(tokenDriveIdentifier))
        .Line(Dw2FormatParamMasked("p_byDev_PWS", p_byDev_PWS))
        .Line(Dw2FormatParamInt("dwLengthDev_PWS", dwLengthDev_PWS))
        .Line(Dw2FormatParamBuffer("pDOV32UpdatedDeviceInfo", pDOV32UpdatedDeviceInfo, _TUDV32UpdatedDeviceInfo::kSize))
        .Write();
    return result;
}

}  // namespace f3111
