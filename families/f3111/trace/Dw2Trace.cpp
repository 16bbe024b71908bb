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

}  // namespace f3111
