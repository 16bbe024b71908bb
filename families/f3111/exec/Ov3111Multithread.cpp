#include "families/f3111/exec/Ov3111Multithread.h"

#include <string>

#include "families/f3111/api/Dov32Api.h"
#include "families/f3111/api/Dov32Codes.h"
#include "families/f3111/trace/Dw2Trace.h"
#include "frame/TraceRecord.h"

namespace f3111 {
namespace {

using Id = CommandId;

constexpr const char* kToken = "tokenDriveIdentifier";
constexpr const char* kHandle = "DOV32SSHandleInfo";
constexpr const char* kKeyBits = "dwLengthRSAKeyBit";
constexpr const char* kBlockIndex = "dwBlockIndex";
constexpr const char* kBlockCount = "dwBlockCount";
constexpr const char* kBlockData = "p_byBlockData";
constexpr const char* kBlockDataLength = "dwLengthBlockData";
constexpr const char* kLabel = "p_byVolumeLabel";
constexpr const char* kLabelLength = "dwLengthVolumeLabel";
constexpr const char* kFileSystem = "fileSystemType";
constexpr int kExFat = 1;
constexpr const char* kMasterDisk = "p_byMasterDiskPassword";
constexpr const char* kMasterDiskLength = "dwLengthMasterDiskPassword";
constexpr const char* kNewUserDisk = "p_byNewUserDiskPassword";
constexpr const char* kNewUserDiskLength = "dwLengthNewUserDiskPassword";

util_params::ParamList Session(char token, Handle* handle)
{
    util_params::ParamList p = util_params::MakeParamList(kToken, token);
    p.Add(kHandle, handle);
    return p;
}

template <class T>
T Param(const util_params::ParamList& p, const char* name)
{
    T value{};
    p.Get(name, value);
    return value;
}

}  // namespace

Ov3111Multithread::Ov3111Multithread(const char* name) : name_(name) {}

Ov3111Multithread::~Ov3111Multithread()
{
    Stop();
}

void Ov3111Multithread::Start()
{
    if (IsRunning()) return;
    stop_ = false;
    SetFunction(&Ov3111Multithread::WorkLoopThreadProc, this);
    othreads::WorkerThreadT<int>::Start();
}

void Ov3111Multithread::Stop()
{
    if (!IsRunning()) return;
    stop_ = true;
    request_.Set();
    Done().Wait();
    Join();
}

int Ov3111Multithread::CallLoop(CommandId id, const util_params::ParamList& params)
{
    std::lock_guard<std::mutex> turn(posting_);
    Start();
    commandId_ = id;
    params_ = &params;
    request_.Set();
    callDone_.Wait();
    params_ = nullptr;
    return result_;
}

int Ov3111Multithread::WorkLoopThreadProc(void* self)
{
    auto* executor = static_cast<Ov3111Multithread*>(self);
    for (;;) {
        executor->request_.Wait();
        if (executor->stop_) return 0;
        executor->DispatchCall();
        executor->callDone_.Set();
    }
}

void Ov3111Multithread::DispatchCall()
{
    result_ = kCallFailed;
    try {
        result_ = Run(commandId_, *params_);
    } catch (const std::exception& e) {
        udw::TraceRecord(std::string(name_) + "::DispatchCall failed", kCallFailed)
            .Line(CommandName(commandId_))
            .Line(e.what())
            .Write();
    } catch (...) {
        udw::TraceRecord(std::string(name_) + "::DispatchCall failed", kCallFailed).Line(CommandName(commandId_)).Write();
    }
}

int Ov3111Multithread::Run(CommandId id, const util_params::ParamList& p)
{
    switch (id) {
    case Id::DOV_InitAPI: {
        const int result = Dw2Trace_DOV_InitAPI(Param<unsigned int*>(p, "dwSDK_Version"));
        // A second wrapper in the process finds the SDK started.
        return result == static_cast<int>(kDovAlreadyStarted) ? 0 : result;
    }
    case Id::DOV_CloseAPI: return Dw2Trace_DOV_CloseAPI();
    case Id::DOV_isHID: return Dw2Trace_DOV_isHID(Param<int*>(p, "p_iCheckedResult"));
    case Id::DOV_isReady_HIDmode: return Dw2Trace_DOV_isReady_HIDmode(Param<int*>(p, "p_iCheckedResult"));
    case Id::DOV_DD_ListTokens:
        return Dw2Trace_DOV_DD_ListTokens(Param<_TUDV32TokenListInfos*>(p, "pTokenListInfos"),
                                          Param<_TUDV32TokenList_Filter>(p, "oTokenList_Filter"));
    case Id::DOV_DD_GetDeviceInfo:
        return Dw2Trace_DOV_DD_GetDeviceInfo(Param<char>(p, "tokenDriveIdentifier"),
                                             Param<_TUDV32DeviceInfo*>(p, "pDOV32DeviceInfo"));
    case Id::DOV_Force_to_Enable_HID_Channel:
        return Dw2Trace_DOV_Force_to_Enable_HID_Channel(Param<unsigned char>(p, "byForce"));
    case Id::DOV_SS_GetDomainStatus:
        return Dw2Trace_DOV_SS_GetDomainStatus(Param<char>(p, kToken), Param<Handle*>(p, kHandle),
                                               Param<_TUDV32DomainInfo*>(p, "pDOV32DomainInfo"));
    case Id::DOV_DD_EstablishSession:
        return Dw2Trace_DOV_DD_EstablishSession(
            Param<char>(p, kToken), Param<Handle*>(p, kHandle), Param<unsigned int>(p, "dwDOV32SSHandleInfoStructSize"),
            Param<const unsigned char*>(p, "p_byPersonalPassword"), Param<unsigned int>(p, "dwLengthPersonalPassword"));
    case Id::DOV_SS_ReleaseSecureSession:
        return Dw2Trace_DOV_SS_ReleaseSecureSession(Param<char>(p, kToken), Param<Handle*>(p, kHandle),
                                                    Param<unsigned int>(p, "dwDOV32SSHandleInfoStructSize"));
    case Id::DOV_SS_Login:
        return Dw2Trace_DOV_SS_Login(Param<char>(p, kToken), Param<Handle*>(p, kHandle),
                                     Param<const unsigned char*>(p, "p_byDiskPassword"),
                                     Param<unsigned int>(p, "dwLengthDiskPassword"));
    case Id::DOV_SS_Logout:
        return Dw2Trace_DOV_SS_Logout(Param<char>(p, kToken), Param<Handle*>(p, kHandle),
                                      Param<unsigned char>(p, "byForce"));
    case Id::DOV_SS_ReadHiddenArea:
        return Dw2Trace_DOV_SS_ReadHiddenArea(Param<char>(p, kToken), Param<Handle*>(p, kHandle),
                                              Param<unsigned int>(p, "dwPageIndex"),
                                              Param<unsigned int>(p, "dwPageCount"), Param<unsigned char*>(p, "p_byBuf"),
                                              Param<unsigned int>(p, "dwLengthBuf"));
    case Id::DOV_SS_WriteHiddenArea:
        return Dw2Trace_DOV_SS_WriteHiddenArea(Param<char>(p, kToken), Param<Handle*>(p, kHandle),
                                               Param<unsigned int>(p, "dwPageIndex"),
                                               Param<unsigned int>(p, "dwPageCount"),
                                               Param<const unsigned char*>(p, "p_byBuf"),
                                               Param<unsigned int>(p, "dwLengthBuf"));
    case Id::DOV_SS_ClearHiddenArea_UniteSize:
        return Dw2Trace_DOV_SS_ClearHiddenArea_UniteSize(Param<char>(p, kToken), Param<Handle*>(p, kHandle),
                                                         Param<unsigned int>(p, "dwPageIndex"),
                                                         Param<unsigned int>(p, "dwPageCount"));
    case Id::DOV_SS_ChangeDiskPassword:
        return Dw2Trace_DOV_SS_ChangeDiskPassword(
            Param<char>(p, kToken), Param<Handle*>(p, kHandle), Param<const unsigned char*>(p, "p_byOldDiskPassword"),
            Param<unsigned int>(p, "dwLengthOldDiskPassword"), Param<const unsigned char*>(p, "p_byNewDiskPassword"),
            Param<unsigned int>(p, "dwLengthNewDiskPassword"));
    case Id::DOV_SS_SetMasterPersonalPassword:
        return Dw2Trace_DOV_SS_SetMasterPersonalPassword(
            Param<char>(p, kToken), Param<Handle*>(p, kHandle),
            Param<const unsigned char*>(p, "p_byNewMasterPersonalPassword"),
            Param<unsigned int>(p, "dwLengthNewMasterPersonalPassword"));
    case Id::DOV_SS_CreateUser:
        return Dw2Trace_DOV_SS_CreateUser(
            Param<char>(p, kToken), Param<Handle*>(p, kHandle), Param<const unsigned char*>(p, kMasterDisk),
            Param<unsigned int>(p, kMasterDiskLength), Param<const unsigned char*>(p, kNewUserDisk),
            Param<unsigned int>(p, kNewUserDiskLength), Param<const unsigned char*>(p, "p_byNewUserPersonalPassword"),
            Param<unsigned int>(p, "dwLengthNewUserPersonalPassword"), Param<int>(p, "iIsReadOnlyRequest"));
    case Id::DOV_SS_SetUserDiskPassword:
        return Dw2Trace_DOV_SS_SetUserDiskPassword(
            Param<char>(p, kToken), Param<Handle*>(p, kHandle), Param<const unsigned char*>(p, kMasterDisk),
            Param<unsigned int>(p, kMasterDiskLength), Param<const unsigned char*>(p, kNewUserDisk),
            Param<unsigned int>(p, kNewUserDiskLength));
    case Id::DOV_SS_DeleteUser:
        return Dw2Trace_DOV_SS_DeleteUser(Param<char>(p, kToken), Param<Handle*>(p, kHandle),
                                          Param<const unsigned char*>(p, kMasterDisk),
                                          Param<unsigned int>(p, kMasterDiskLength));
    case Id::DOV_SS_SetWriteProtect:
        return Dw2Trace_DOV_SS_SetWriteProtect(Param<char>(p, kToken), Param<Handle*>(p, kHandle),
                                               Param<unsigned char>(p, "bySetValue_of_WriteProtect"),
                                               Param<unsigned char>(p, "byForce"));
    case Id::DOV_SS_DisableWriteProtect_Temporarily:
        return Dw2Trace_DOV_SS_DisableWriteProtect_Temporarily(Param<char>(p, kToken), Param<Handle*>(p, kHandle),
                                                               Param<unsigned char>(p, "byForce"));
    case Id::DOV_SS_GetWriteProtect:
        return Dw2Trace_DOV_SS_GetWriteProtect(Param<char>(p, kToken), Param<Handle*>(p, kHandle),
                                               Param<unsigned char*>(p, "pbySetValue_of_WriteProtect"),
                                               Param<int*>(p, "piIsCurrectWritable"));
    case Id::DOV_SS_FormatPartition:
        return Dw2Trace_DOV_SS_FormatPartition(Param<char>(p, kToken), Param<Handle*>(p, kHandle),
                                               Param<const unsigned char*>(p, kLabel),
                                               Param<unsigned int>(p, kLabelLength), Param<int>(p, kFileSystem));
    case Id::DOV_DD_ResetPassword:
        return Dw2Trace_DOV_DD_ResetPassword(
            Param<char>(p, kToken), Param<unsigned char>(p, "byDomainIndex"),
            Param<const unsigned char*>(p, "p_byNewMasterDiskPassword"),
            Param<unsigned int>(p, "dwLengthNewMasterDiskPassword"),
            Param<const unsigned char*>(p, "p_byNewMasterPersonPassword"),
            Param<unsigned int>(p, "dwLengthNewMasterPersonPassword"), Param<const unsigned char*>(p, kLabel),
            Param<unsigned int>(p, kLabelLength), Param<int>(p, kFileSystem));
    case Id::DOV_DD_StartUpdateCD:
        return Dw2Trace_DOV_DD_StartUpdateCD(Param<char>(p, kToken), Param<Handle*>(p, kHandle),
                                             Param<unsigned char>(p, "bySessionRequestDuringCdUpdate"));
    case Id::DOV_DD_SCSI_WriteBlockCD:
        return Dw2Trace_DOV_DD_SCSI_WriteBlockCD(
            Param<char>(p, kToken), Param<unsigned char>(p, "byDomainIndex"), Param<unsigned int>(p, kBlockIndex),
            Param<unsigned int>(p, kBlockCount), Param<const unsigned char*>(p, kBlockData),
            Param<unsigned int>(p, kBlockDataLength));
    case Id::DOV_SS_WriteBlockCD:
        return Dw2Trace_DOV_SS_WriteBlockCD(Param<char>(p, kToken), Param<Handle*>(p, kHandle),
                                            Param<unsigned int>(p, kBlockIndex), Param<unsigned int>(p, kBlockCount),
                                            Param<const unsigned char*>(p, kBlockData),
                                            Param<unsigned int>(p, kBlockDataLength));
    case Id::DOV_SS_VerifyEndUpdateCD:
        return Dw2Trace_DOV_SS_VerifyEndUpdateCD(Param<char>(p, kToken), Param<Handle*>(p, kHandle),
                                                 Param<unsigned int>(p, "dwImageTotalBlockCount"),
                                                 Param<const unsigned char*>(p, "p_byCDImageSignature"),
                                                 Param<unsigned int>(p, "dwLengthCDImageSignature"));
    case Id::DOV_SS_SetCDUpdateKey:
        return Dw2Trace_DOV_SS_SetCDUpdateKey(
            Param<char>(p, kToken), Param<Handle*>(p, kHandle), Param<unsigned int>(p, kKeyBits),
            Param<const unsigned char*>(p, "p_byNewRSA_Modulus"), Param<const unsigned char*>(p, "p_byNewRSA_PublicKey"),
            Param<const unsigned char*>(p, "p_byInput_Signature_for_NewRSA_Modulus_PublicKey"));
    case Id::DOV_DD_Sign_CD_RSA_PublicKey:
        return static_cast<int>(DOV_DD_Sign_CD_RSA_PublicKey(
            Param<unsigned int>(p, kKeyBits), Param<const unsigned char*>(p, "p_byNewRSA_Modulus"),
            Param<const unsigned char*>(p, "p_byNewRSA_PublicKey"), Param<const unsigned char*>(p, "p_byOldRSA_Modulus"),
            Param<const unsigned char*>(p, "p_byOldRSA_PrivateKey"),
            Param<unsigned char*>(p, "p_byOutput_Signature_for_NewRSA_Modulus_PublicKey")));
    case Id::DOV_DD_Make_CDKey:
        return Dw2Trace_DOV_DD_Make_CDKey(Param<unsigned int>(p, kKeyBits), Param<unsigned char*>(p, "p_byRSA_Modulus"),
                                          Param<unsigned char*>(p, "p_byRSA_PublicKey"),
                                          Param<unsigned char*>(p, "p_byRSA_PrivateKey"));
    case Id::DOV_DD__Set_Medium_Changed:
        return Dw2Trace_DOV_DD__Set_Medium_Changed(Param<char>(p, kToken), Param<Handle*>(p, kHandle));
    case Id::DOV_DD_UpdateDeviceInfo:
        return Dw2Trace_DOV_DD_UpdateDeviceInfo(Param<char>(p, kToken), Param<const unsigned char*>(p, "p_byDev_PWS"),
                                                Param<unsigned int>(p, "dwLengthDev_PWS"),
                                                Param<_TUDV32UpdatedDeviceInfo*>(p, "pDOV32UpdatedDeviceInfo"));
    case Id::DOV_DD_MacOpenDevice:
    case Id::DOV_DD_MacCloseDevice:
        Param<char>(p, "tID");
        return 0;
    case Id::DOV_DD_MacInitCD:
    case Id::DOV_DD_MacDoneCD: return 0;
    default: return kCallFailed;
    }
}

int Ov3111Multithread::InitAPI(unsigned int* dwSDK_Version)
{
    return CallLoop(Id::DOV_InitAPI, util_params::MakeParamList("dwSDK_Version", dwSDK_Version));
}

int Ov3111Multithread::CloseAPI()
{
    return CallLoop(Id::DOV_CloseAPI, util_params::ParamList());
}

int Ov3111Multithread::IsReadyHidMode(int* p_iCheckedResult)
{
    return CallLoop(Id::DOV_isReady_HIDmode, util_params::MakeParamList("p_iCheckedResult", p_iCheckedResult));
}

int Ov3111Multithread::ListTokens(_TUDV32TokenListInfos* pTokenListInfos, _TUDV32TokenList_Filter oTokenList_Filter)
{
    util_params::ParamList p = util_params::MakeParamList("pTokenListInfos", pTokenListInfos);
    p.Add("oTokenList_Filter", oTokenList_Filter);
    return CallLoop(Id::DOV_DD_ListTokens, p);
}

int Ov3111Multithread::GetDeviceInfo(char tokenDriveIdentifier, _TUDV32DeviceInfo* pDOV32DeviceInfo)
{
    util_params::ParamList p = util_params::MakeParamList("tokenDriveIdentifier", tokenDriveIdentifier);
    p.Add("pDOV32DeviceInfo", pDOV32DeviceInfo);
    return CallLoop(Id::DOV_DD_GetDeviceInfo, p);
}

int Ov3111Multithread::ForceHidChannel(unsigned char byForce)
{
    return CallLoop(Id::DOV_Force_to_Enable_HID_Channel, util_params::MakeParamList("byForce", byForce));
}

int Ov3111Multithread::GetDomainStatus(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                       _TUDV32DomainInfo* pDOV32DomainInfo)
{
    util_params::ParamList p = Session(tokenDriveIdentifier, handle);
    p.Add("pDOV32DomainInfo", pDOV32DomainInfo);
    return CallLoop(Id::DOV_SS_GetDomainStatus, p);
}

int Ov3111Multithread::EstablishSession(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                        unsigned int dwDOV32SSHandleInfoStructSize,
                                        const unsigned char* p_byPersonalPassword,
                                        unsigned int dwLengthPersonalPassword)
{
    util_params::ParamList p = Session(tokenDriveIdentifier, handle);
    p.Add("dwDOV32SSHandleInfoStructSize", dwDOV32SSHandleInfoStructSize);
    p.Add("p_byPersonalPassword", p_byPersonalPassword);
    p.Add("dwLengthPersonalPassword", dwLengthPersonalPassword);
    return CallLoop(Id::DOV_DD_EstablishSession, p);
}

int Ov3111Multithread::ReleaseSecureSession(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                            unsigned int dwDOV32SSHandleInfoStructSize)
{
    util_params::ParamList p = Session(tokenDriveIdentifier, handle);
    p.Add("dwDOV32SSHandleInfoStructSize", dwDOV32SSHandleInfoStructSize);
    return CallLoop(Id::DOV_SS_ReleaseSecureSession, p);
}

int Ov3111Multithread::Login(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                              const unsigned char* p_byDiskPassword, unsigned int dwLengthDiskPassword)
{
    util_params::ParamList p = Session(tokenDriveIdentifier, handle);
    p.Add("p_byDiskPassword", p_byDiskPassword);
    p.Add("dwLengthDiskPassword", dwLengthDiskPassword);
    return CallLoop(Id::DOV_SS_Login, p);
}

int Ov3111Multithread::Logout(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned char byForce)
{
    util_params::ParamList p = Session(tokenDriveIdentifier, handle);
    p.Add("byForce", byForce);
    return CallLoop(Id::DOV_SS_Logout, p);
}

int Ov3111Multithread::ReadHiddenArea(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned int dwPageIndex,
                                      unsigned int dwPageCount, unsigned char* p_byBuf, unsigned int dwLengthBuf)
{
    util_params::ParamList p = Session(tokenDriveIdentifier, handle);
    p.Add("dwPageIndex", dwPageIndex);
    p.Add("dwPageCount", dwPageCount);
    p.Add("p_byBuf", p_byBuf);
    p.Add("dwLengthBuf", dwLengthBuf);
    return CallLoop(Id::DOV_SS_ReadHiddenArea, p);
}

int Ov3111Multithread::WriteHiddenArea(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                       unsigned int dwPageIndex, unsigned int dwPageCount,
                                       const unsigned char* p_byBuf, unsigned int dwLengthBuf)
{
    util_params::ParamList p = Session(tokenDriveIdentifier, handle);
    p.Add("dwPageIndex", dwPageIndex);
    p.Add("dwPageCount", dwPageCount);
    p.Add("p_byBuf", p_byBuf);
    p.Add("dwLengthBuf", dwLengthBuf);
    return CallLoop(Id::DOV_SS_WriteHiddenArea, p);
}

int Ov3111Multithread::ChangeDiskPassword(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                          const unsigned char* p_byOldDiskPassword,
                                          unsigned int dwLengthOldDiskPassword,
                                          const unsigned char* p_byNewDiskPassword,
                                          unsigned int dwLengthNewDiskPassword)
{
    util_params::ParamList p = Session(tokenDriveIdentifier, handle);
    p.Add("p_byOldDiskPassword", p_byOldDiskPassword);
    p.Add("dwLengthOldDiskPassword", dwLengthOldDiskPassword);
    p.Add("p_byNewDiskPassword", p_byNewDiskPassword);
    p.Add("dwLengthNewDiskPassword", dwLengthNewDiskPassword);
    return CallLoop(Id::DOV_SS_ChangeDiskPassword, p);
}

int Ov3111Multithread::SetMasterPersonalPassword(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                                 const unsigned char* p_byNewMasterPersonalPassword,
                                                 unsigned int dwLengthNewMasterPersonalPassword)
{
    util_params::ParamList p = Session(tokenDriveIdentifier, handle);
    p.Add("p_byNewMasterPersonalPassword", p_byNewMasterPersonalPassword);
    p.Add("dwLengthNewMasterPersonalPassword", dwLengthNewMasterPersonalPassword);
    return CallLoop(Id::DOV_SS_SetMasterPersonalPassword, p);
}

int Ov3111Multithread::CreateUser(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                  const unsigned char* p_byMasterDiskPassword, unsigned int dwLengthMasterDiskPassword,
                                  const unsigned char* p_byNewUserDiskPassword,
                                  unsigned int dwLengthNewUserDiskPassword,
                                  const unsigned char* p_byNewUserPersonalPassword,
                                  unsigned int dwLengthNewUserPersonalPassword)
{
    util_params::ParamList p = Session(tokenDriveIdentifier, handle);
    p.Add(kMasterDisk, p_byMasterDiskPassword);
    p.Add(kMasterDiskLength, dwLengthMasterDiskPassword);
    p.Add(kNewUserDisk, p_byNewUserDiskPassword);
    p.Add(kNewUserDiskLength, dwLengthNewUserDiskPassword);
    p.Add("p_byNewUserPersonalPassword", p_byNewUserPersonalPassword);
    p.Add("dwLengthNewUserPersonalPassword", dwLengthNewUserPersonalPassword);
    p.Add("iIsReadOnlyRequest", 0);
    return CallLoop(Id::DOV_SS_CreateUser, p);
}

int Ov3111Multithread::SetUserDiskPassword(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                           const unsigned char* p_byMasterDiskPassword,
                                           unsigned int dwLengthMasterDiskPassword,
                                           const unsigned char* p_byNewUserDiskPassword,
                                           unsigned int dwLengthNewUserDiskPassword)
{
    util_params::ParamList p = Session(tokenDriveIdentifier, handle);
    p.Add(kMasterDisk, p_byMasterDiskPassword);
    p.Add(kMasterDiskLength, dwLengthMasterDiskPassword);
    p.Add(kNewUserDisk, p_byNewUserDiskPassword);
    p.Add(kNewUserDiskLength, dwLengthNewUserDiskPassword);
    return CallLoop(Id::DOV_SS_SetUserDiskPassword, p);
}

int Ov3111Multithread::ResetPassword(char tokenDriveIdentifier, unsigned char byDomainIndex,
                                     const unsigned char* p_byNewMasterDiskPassword,
                                     unsigned int dwLengthNewMasterDiskPassword,
                                     const unsigned char* p_byNewMasterPersonPassword,
                                     unsigned int dwLengthNewMasterPersonPassword,
                                     const unsigned char* p_byVolumeLabel, unsigned int dwLengthVolumeLabel)
{
    util_params::ParamList p = util_params::MakeParamList(kToken, tokenDriveIdentifier);
    p.Add("byDomainIndex", byDomainIndex);
    p.Add("p_byNewMasterDiskPassword", p_byNewMasterDiskPassword);
    p.Add("dwLengthNewMasterDiskPassword", dwLengthNewMasterDiskPassword);
    p.Add("p_byNewMasterPersonPassword", p_byNewMasterPersonPassword);
    p.Add("dwLengthNewMasterPersonPassword", dwLengthNewMasterPersonPassword);
    p.Add(kLabel, p_byVolumeLabel);
    p.Add(kLabelLength, dwLengthVolumeLabel);
    p.Add(kFileSystem, kExFat);
    return CallLoop(Id::DOV_DD_ResetPassword, p);
}

int Ov3111Multithread::StartUpdateCD(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle)
{
    util_params::ParamList p = Session(tokenDriveIdentifier, handle);
    p.Add("bySessionRequestDuringCdUpdate", static_cast<unsigned char>(1));
    return CallLoop(Id::DOV_DD_StartUpdateCD, p);
}

int Ov3111Multithread::WriteBlockCD(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned int dwBlockIndex,
                                    unsigned int dwBlockCount, const unsigned char* p_byBlockData,
                                    unsigned int dwLengthBlockData)
{
    util_params::ParamList p = Session(tokenDriveIdentifier, handle);
    p.Add(kBlockIndex, dwBlockIndex);
    p.Add(kBlockCount, dwBlockCount);
    p.Add(kBlockData, p_byBlockData);
    p.Add(kBlockDataLength, dwLengthBlockData);
    return CallLoop(Id::DOV_SS_WriteBlockCD, p);
}

int Ov3111Multithread::VerifyEndUpdateCD(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                         unsigned int dwImageTotalBlockCount,
                                         const unsigned char* p_byCDImageSignature,
                                         unsigned int dwLengthCDImageSignature)
{
    util_params::ParamList p = Session(tokenDriveIdentifier, handle);
    p.Add("dwImageTotalBlockCount", dwImageTotalBlockCount);
    p.Add("p_byCDImageSignature", p_byCDImageSignature);
    p.Add("dwLengthCDImageSignature", dwLengthCDImageSignature);
    return CallLoop(Id::DOV_SS_VerifyEndUpdateCD, p);
}

}  // namespace f3111
