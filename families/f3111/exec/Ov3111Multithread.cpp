/*
 * Runs the SDK calls on one worker thread while the calling thread waits. A public method packs
 * its arguments by name into a ParamList and hands it to CallLoop, which posts id and list to the
 * worker and blocks until the result is there. The worker unpacks the list in Run and calls the
 * matching SDK function. The posting fields are shared by both threads without a lock; the turn_,
 * request_ and callDone_ events order the access to them.
 */
#include "families/f3111/exec/Ov3111Multithread.h"

#include "families/f3111/api/Dov32Api.h"
#include "families/f3111/api/Dov32Codes.h"
#include "families/f3111/trace/Dw2Trace.h"

namespace f3111 {
namespace {

using Id = CommandId;

// These strings are the keys that connect the packing methods with Run. Both sides must spell a
// key alike, and the compiler cannot check that, so names used in several places are kept as
// constants.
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
// Passed as an int under the file-system key by ResetPassword.
constexpr int kExFat = 1;
constexpr const char* kMasterDisk = "p_byMasterDiskPassword";
constexpr const char* kMasterDiskLength = "dwLengthMasterDiskPassword";
constexpr const char* kNewUserDisk = "p_byNewUserDiskPassword";
constexpr const char* kNewUserDiskLength = "dwLengthNewUserDiskPassword";

// One argument of a marshalled call: its name and its value, under the value's own type.
template <class T>
struct Named {
    const char* name;
    T value;
};
// Lets Named{"x", value} deduce its type. Taking the value by copy drops a top-level const, but a
// pointer to const stays one, and that exact type is what is stored in the list.
template <class T>
Named(const char*, T) -> Named<T>;

// Adds the arguments from left to right; with no arguments the fold does nothing and the list
// stays empty.
template <class... T>
util_params::ParamList Params(const Named<T>&... args)
{
    util_params::ParamList p;
    (p.Add(args.name, args.value), ...);
    return p;
}

// The arguments of a call on a session: the drive and the handle come first.
template <class... T>
util_params::ParamList Session(char token, Handle* handle, const Named<T>&... args)
{
    return Params(Named{kToken, token}, Named{kHandle, handle}, args...);
}

template <class T>
T Param(const util_params::ParamList& p, const char* name)
{
    // Starts from a zero or null value, which Get then fills. T selects the type the parameter is
    // read under, so it has to agree with the type that was packed.
    T value{};
    p.Get(name, value);
    return value;
}

// Calls fn with the parameters of those names, each read under the type fn takes it as.
template <class R, class... A, class... Name>
int Invoke(R (*fn)(A...), const util_params::ParamList& p, Name... names)
{
    // The types of fn's parameters and the names are expanded side by side, so the first name
    // feeds the first parameter and so on. This assertion catches a missing name but not two names
    // in the wrong order.
    static_assert(sizeof...(A) == sizeof...(Name), "one name per argument");
    return static_cast<int>(fn(Param<A>(p, names)...));
}

// Hands the posting turn on when the poster leaves, whichever way it leaves.
class TurnHolder {
public:
    // Construction blocks until the turn is free. The event serves as a lock, which relies on one
    // Set letting one waiter through.
    explicit TurnHolder(othreads::Event& turn) : turn_(turn) { turn_.Wait(); }
    ~TurnHolder() { turn_.Set(); }
    TurnHolder(const TurnHolder&) = delete;
    TurnHolder& operator=(const TurnHolder&) = delete;

private:
    othreads::Event& turn_;
};

}  // namespace

Ov3111Multithread::Ov3111Multithread()
{
    // Hands out the first turn; later ones come from a TurnHolder being destroyed, so without this
    // the first call would have nobody to wait for.
    turn_.Set();
}

Ov3111Multithread::~Ov3111Multithread()
{
    // The worker uses this object through a raw pointer, so it has to end before the members go
    // away.
    Stop();
}

void Ov3111Multithread::Start()
{
    // Makes repeated starts harmless, which lets CallLoop call Start each time.
    if (IsRunning()) return;
    // Cleared before the thread begins, so that an executor can be started again after Stop; a
    // flag left set would make the loop return at its first request.
    stop_ = false;
    SetFunction(&Ov3111Multithread::WorkLoopThreadProc, this);
    // The qualified name is needed because this class has its own Start, which an unqualified call
    // would enter again.
    othreads::WorkerThreadT<int>::Start();
}

void Ov3111Multithread::Stop()
{
    if (!IsRunning()) return;
    // Set before the request event, because the worker looks at the flag right after that event
    // wakes it.
    stop_ = true;
    request_.Set();
    // Waits for the end of the loop function before joining, so the worker has left the object's
    // members alone when Stop returns.
    Done().Wait();
    Join();
}

// Posts one call and waits for its end, so calls from several threads run one after another. It
// must not be called from the worker itself, which would then wait for its own answer.
int Ov3111Multithread::CallLoop(CommandId id, const util_params::ParamList& params)
{
    // Held until the function returns. The return value is copied out of result_ before the holder
    // is destroyed, so the next poster cannot overwrite it first.
    const TurnHolder turn(turn_);
    // The worker is started by the first call, so a user of the class need not call Start
    // beforehand.
    Start();
    commandId_ = id;
    // Only the address is kept. The list is often a temporary in the calling method, and it lives
    // until CallLoop has returned.
    params_ = &params;
    // Comes after the id and the list are in place, since the worker reads both once this event
    // releases it.
    request_.Set();
    callDone_.Wait();
    // The pointer is dropped because the list it refers to is about to end.
    params_ = nullptr;
    return result_;
}

int Ov3111Multithread::WorkLoopThreadProc(void* self)
{
    // A thread function takes a plain pointer, so the object arrives as void* and is cast back to
    // the type Start passed in.
    auto* executor = static_cast<Ov3111Multithread*>(self);
    for (;;) {
        executor->request_.Wait();
        // Tested before the dispatch, so the wake-up sent by Stop runs no call.
        if (executor->stop_) return 0;
        executor->DispatchCall();
        // Reached after a failed call too, since DispatchCall lets no C++ exception out; otherwise
        // the poster would go on waiting.
        executor->callDone_.Set();
    }
}

void Ov3111Multithread::DispatchCall()
{
    // Set before the call so that an exception leaves the failure code standing instead of the
    // previous call's result.
    result_ = kCallFailed;
    try {
        result_ = Run(commandId_, *params_);
    } catch (...) {
        // The call ended (a parameter asked for under another type): it answers kCallFailed.
    }
}

// Selects the SDK function for the id and names its parameters in the order the function declares
// them. Most calls go through a Dw2Trace_ form; GetDllInfo and DOV_DD_Sign_CD_RSA_PublicKey are
// called directly. An exception while a parameter is read passes up to DispatchCall.
int Ov3111Multithread::Run(CommandId id, const util_params::ParamList& p)
{
    switch (id) {
    case Id::GetDllInfo: return Invoke(GetDllInfo, p, "buff", "dwLengthBuff");
    case Id::DOV_InitAPI: {
        const int result = Invoke(Dw2Trace_DOV_InitAPI, p, "dwSDK_Version");
        // A second wrapper in the process finds the SDK started.
        return result == static_cast<int>(kDovAlreadyStarted) ? 0 : result;
    }
    // Takes no parameters, so both packs in Invoke are empty and the list is not read.
    case Id::DOV_CloseAPI: return Invoke(Dw2Trace_DOV_CloseAPI, p);
    case Id::DOV_isHID: return Invoke(Dw2Trace_DOV_isHID, p, "p_iCheckedResult");
    case Id::DOV_isReady_HIDmode: return Invoke(Dw2Trace_DOV_isReady_HIDmode, p, "p_iCheckedResult");
    case Id::DOV_DD_ListTokens:
        return Invoke(Dw2Trace_DOV_DD_ListTokens, p, "pTokenListInfos", "oTokenList_Filter");
    case Id::DOV_DD_GetDeviceInfo: return Invoke(Dw2Trace_DOV_DD_GetDeviceInfo, p, kToken, "pDOV32DeviceInfo");
    case Id::DOV_Force_to_Enable_HID_Channel: return Invoke(Dw2Trace_DOV_Force_to_Enable_HID_Channel, p, "byForce");
    case Id::DOV_SS_GetDomainStatus:
        return Invoke(Dw2Trace_DOV_SS_GetDomainStatus, p, kToken, kHandle, "pDOV32DomainInfo");
    case Id::DOV_DD_EstablishSession:
        return Invoke(Dw2Trace_DOV_DD_EstablishSession, p, kToken, kHandle, "dwDOV32SSHandleInfoStructSize",
                      "p_byPersonalPassword", "dwLengthPersonalPassword");
    case Id::DOV_DD_MaliciouslyReleaseTheRelatedSecureSession:
        return Invoke(Dw2Trace_DOV_DD_MaliciouslyReleaseTheRelatedSecureSession, p, kToken, "byDomainIndex",
                      "byUserIndex");
    case Id::DOV_SS_ReleaseSecureSession:
        return Invoke(Dw2Trace_DOV_SS_ReleaseSecureSession, p, kToken, kHandle, "dwDOV32SSHandleInfoStructSize");
    case Id::DOV_SS_Login:
        return Invoke(Dw2Trace_DOV_SS_Login, p, kToken, kHandle, "p_byDiskPassword", "dwLengthDiskPassword");
    case Id::DOV_SS_Logout: return Invoke(Dw2Trace_DOV_SS_Logout, p, kToken, kHandle, "byForce");
    case Id::DOV_SS_ReadHiddenArea:
        return Invoke(Dw2Trace_DOV_SS_ReadHiddenArea, p, kToken, kHandle, "dwPageIndex", "dwPageCount", "p_byBuf",
                      "dwLengthBuf");
    case Id::DOV_SS_WriteHiddenArea:
        return Invoke(Dw2Trace_DOV_SS_WriteHiddenArea, p, kToken, kHandle, "dwPageIndex", "dwPageCount", "p_byBuf",
                      "dwLengthBuf");
    case Id::DOV_SS_ClearHiddenArea_UniteSize:
        return Invoke(Dw2Trace_DOV_SS_ClearHiddenArea_UniteSize, p, kToken, kHandle, "dwPageIndex", "dwPageCount");
    case Id::DOV_SS_ChangeDiskPassword:
        return Invoke(Dw2Trace_DOV_SS_ChangeDiskPassword, p, kToken, kHandle, "p_byOldDiskPassword",
                      "dwLengthOldDiskPassword", "p_byNewDiskPassword", "dwLengthNewDiskPassword");
    case Id::DOV_SS_SetMasterPersonalPassword:
        return Invoke(Dw2Trace_DOV_SS_SetMasterPersonalPassword, p, kToken, kHandle, "p_byNewMasterPersonalPassword",
                      "dwLengthNewMasterPersonalPassword");
    case Id::DOV_SS_CreateUser:
        return Invoke(Dw2Trace_DOV_SS_CreateUser, p, kToken, kHandle, kMasterDisk, kMasterDiskLength, kNewUserDisk,
                      kNewUserDiskLength, "p_byNewUserPersonalPassword", "dwLengthNewUserPersonalPassword",
                      "iIsReadOnlyRequest");
    case Id::DOV_SS_SetUserDiskPassword:
        return Invoke(Dw2Trace_DOV_SS_SetUserDiskPassword, p, kToken, kHandle, kMasterDisk, kMasterDiskLength,
                      kNewUserDisk, kNewUserDiskLength);
    case Id::DOV_SS_DeleteUser:
        return Invoke(Dw2Trace_DOV_SS_DeleteUser, p, kToken, kHandle, kMasterDisk, kMasterDiskLength);
    case Id::DOV_SS_SetWriteProtect:
        return Invoke(Dw2Trace_DOV_SS_SetWriteProtect, p, kToken, kHandle, "bySetValue_of_WriteProtect", "byForce");
    case Id::DOV_SS_DisableWriteProtect_Temporarily:
        return Invoke(Dw2Trace_DOV_SS_DisableWriteProtect_Temporarily, p, kToken, kHandle, "byForce");
    case Id::DOV_SS_GetWriteProtect:
        return Invoke(Dw2Trace_DOV_SS_GetWriteProtect, p, kToken, kHandle, "pbySetValue_of_WriteProtect",
                      "piIsCurrectWritable");
    case Id::DOV_SS_FormatPartition:
        return Invoke(Dw2Trace_DOV_SS_FormatPartition, p, kToken, kHandle, kLabel, kLabelLength, kFileSystem);
    // Works without a session handle: the drive token and the domain index say what is reset.
    case Id::DOV_DD_ResetPassword:
        return Invoke(Dw2Trace_DOV_DD_ResetPassword, p, kToken, "byDomainIndex", "p_byNewMasterDiskPassword",
                      "dwLengthNewMasterDiskPassword", "p_byNewMasterPersonPassword", "dwLengthNewMasterPersonPassword",
                      kLabel, kLabelLength, kFileSystem);
    case Id::DOV_DD_StartUpdateCD:
        return Invoke(Dw2Trace_DOV_DD_StartUpdateCD, p, kToken, kHandle, "bySessionRequestDuringCdUpdate");
    // Addresses the drive by token and domain index, whereas DOV_SS_WriteBlockCD below takes a
    // session handle.
    case Id::DOV_DD_SCSI_WriteBlockCD:
        return Invoke(Dw2Trace_DOV_DD_SCSI_WriteBlockCD, p, kToken, "byDomainIndex", kBlockIndex, kBlockCount,
                      kBlockData, kBlockDataLength);
    case Id::DOV_SS_WriteBlockCD:
        return Invoke(Dw2Trace_DOV_SS_WriteBlockCD, p, kToken, kHandle, kBlockIndex, kBlockCount, kBlockData,
                      kBlockDataLength);
    case Id::DOV_SS_VerifyEndUpdateCD:
        return Invoke(Dw2Trace_DOV_SS_VerifyEndUpdateCD, p, kToken, kHandle, "dwImageTotalBlockCount",
                      "p_byCDImageSignature", "dwLengthCDImageSignature");
    case Id::DOV_SS_SetCDUpdateKey:
        return Invoke(Dw2Trace_DOV_SS_SetCDUpdateKey, p, kToken, kHandle, kKeyBits, "p_byNewRSA_Modulus",
                      "p_byNewRSA_PublicKey", "p_byInput_Signature_for_NewRSA_Modulus_PublicKey");
    // Has neither a token nor a handle among its parameters; its inputs are the key length, the
    // new key and the old key.
    case Id::DOV_DD_Sign_CD_RSA_PublicKey:
        return Invoke(DOV_DD_Sign_CD_RSA_PublicKey, p, kKeyBits, "p_byNewRSA_Modulus", "p_byNewRSA_PublicKey",
                      "p_byOldRSA_Modulus", "p_byOldRSA_PrivateKey",
                      "p_byOutput_Signature_for_NewRSA_Modulus_PublicKey");
    case Id::DOV_DD_Make_CDKey:
        return Invoke(Dw2Trace_DOV_DD_Make_CDKey, p, kKeyBits, "p_byRSA_Modulus", "p_byRSA_PublicKey",
                      "p_byRSA_PrivateKey");
    case Id::DOV_DD__Set_Medium_Changed: return Invoke(Dw2Trace_DOV_DD__Set_Medium_Changed, p, kToken, kHandle);
    case Id::DOV_DD_UpdateDeviceInfo:
        return Invoke(Dw2Trace_DOV_DD_UpdateDeviceInfo, p, kToken, "p_byDev_PWS", "dwLengthDev_PWS",
                      "pDOV32UpdatedDeviceInfo");
    case Id::DOV_DD_MacOpenDevice:
    case Id::DOV_DD_MacCloseDevice:
        // The value is not used, but reading it still checks the parameter: a tID packed under
        // another type ends in kCallFailed instead of 0.
        Param<char>(p, "tID");
        return 0;
    case Id::DOV_DD_MacInitCD:
    case Id::DOV_DD_MacDoneCD: return 0;
    default: return 0;  // an id outside the table runs nothing
    }
}

// The version is written by the worker through the caller's pointer. The caller is blocked
// meanwhile, so a pointer to a local variable is fine; the same holds for the output pointers of
// the methods below.
int Ov3111Multithread::InitAPI(unsigned int* dwSDK_Version)
{
    return CallLoop(Id::DOV_InitAPI, util_params::MakeParamList("dwSDK_Version", dwSDK_Version));
}

// Closes the SDK but not the worker thread, which goes on waiting for requests until Stop.
int Ov3111Multithread::CloseAPI()
{
    return CallLoop(Id::DOV_CloseAPI, util_params::ParamList());
}

int Ov3111Multithread::IsReadyHidMode(int* p_iCheckedResult)
{
    return CallLoop(Id::DOV_isReady_HIDmode, util_params::MakeParamList("p_iCheckedResult", p_iCheckedResult));
}

// The filter is packed as a structure by value, while the list is packed as a pointer for the call
// to fill.
int Ov3111Multithread::ListTokens(_TUDV32TokenListInfos* pTokenListInfos, _TUDV32TokenList_Filter oTokenList_Filter)
{
    return CallLoop(Id::DOV_DD_ListTokens,
                    Params(Named{"pTokenListInfos", pTokenListInfos}, Named{"oTokenList_Filter", oTokenList_Filter}));
}

int Ov3111Multithread::GetDeviceInfo(char tokenDriveIdentifier, _TUDV32DeviceInfo* pDOV32DeviceInfo)
{
    return CallLoop(Id::DOV_DD_GetDeviceInfo, Params(Named{"tokenDriveIdentifier", tokenDriveIdentifier},
                                                     Named{"pDOV32DeviceInfo", pDOV32DeviceInfo}));
}

int Ov3111Multithread::ForceHidChannel(unsigned char byForce)
{
    // Packed as unsigned char, the declared type of the argument; widening it to int would change
    // the type stored in the list.
    return CallLoop(Id::DOV_Force_to_Enable_HID_Channel, util_params::MakeParamList("byForce", byForce));
}

// The caller must have set dwDOV32DomainInfoStructSize in the record, because
// DOV_SS_GetDomainStatus tests it before filling the rest.
int Ov3111Multithread::GetDomainStatus(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                       _TUDV32DomainInfo* pDOV32DomainInfo)
{
    return CallLoop(Id::DOV_SS_GetDomainStatus,
                    Session(tokenDriveIdentifier, handle, Named{"pDOV32DomainInfo", pDOV32DomainInfo}));
}

// The handle must already carry the user index, the domain index and the termination flag. A null
// password or a length of 0 makes DOV_DD_EstablishSession use the factory disk password.
int Ov3111Multithread::EstablishSession(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                        unsigned int dwDOV32SSHandleInfoStructSize,
                                        const unsigned char* p_byPersonalPassword,
                                        unsigned int dwLengthPersonalPassword)
{
    return CallLoop(
        Id::DOV_DD_EstablishSession,
        Session(tokenDriveIdentifier, handle, Named{"dwDOV32SSHandleInfoStructSize", dwDOV32SSHandleInfoStructSize},
                Named{"p_byPersonalPassword", p_byPersonalPassword},
                Named{"dwLengthPersonalPassword", dwLengthPersonalPassword}));
}

// The size must equal Handle::kSize. After success the handle no longer holds a usable session,
// since it is rewritten from a wiped block.
int Ov3111Multithread::ReleaseSecureSession(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                            unsigned int dwDOV32SSHandleInfoStructSize)
{
    return CallLoop(
        Id::DOV_SS_ReleaseSecureSession,
        Session(tokenDriveIdentifier, handle, Named{"dwDOV32SSHandleInfoStructSize", dwDOV32SSHandleInfoStructSize}));
}

// The list carries the password's address and length, not its bytes, so the buffer has to stay
// unchanged until the method returns. This goes for the other password methods as well.
int Ov3111Multithread::Login(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                             const unsigned char* p_byDiskPassword, unsigned int dwLengthDiskPassword)
{
    return CallLoop(Id::DOV_SS_Login, Session(tokenDriveIdentifier, handle, Named{"p_byDiskPassword", p_byDiskPassword},
                                              Named{"dwLengthDiskPassword", dwLengthDiskPassword}));
}

int Ov3111Multithread::Logout(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned char byForce)
{
    return CallLoop(Id::DOV_SS_Logout, Session(tokenDriveIdentifier, handle, Named{"byForce", byForce}));
}

// The buffer is packed as a pointer to writable bytes, because the worker fills it;
// WriteHiddenArea packs the same key as a pointer to const.
int Ov3111Multithread::ReadHiddenArea(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned int dwPageIndex,
                                      unsigned int dwPageCount, unsigned char* p_byBuf, unsigned int dwLengthBuf)
{
    return CallLoop(Id::DOV_SS_ReadHiddenArea, Session(tokenDriveIdentifier, handle, Named{"dwPageIndex", dwPageIndex},
                                                       Named{"dwPageCount", dwPageCount}, Named{"p_byBuf", p_byBuf},
                                                       Named{"dwLengthBuf", dwLengthBuf}));
}

int Ov3111Multithread::WriteHiddenArea(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned int dwPageIndex,
                                       unsigned int dwPageCount, const unsigned char* p_byBuf, unsigned int dwLengthBuf)
{
    return CallLoop(Id::DOV_SS_WriteHiddenArea, Session(tokenDriveIdentifier, handle, Named{"dwPageIndex", dwPageIndex},
                                                        Named{"dwPageCount", dwPageCount}, Named{"p_byBuf", p_byBuf},
                                                        Named{"dwLengthBuf", dwLengthBuf}));
}

// The old and the new password travel as separate pointer and length pairs, and their keys differ
// in one word only, so a mix-up here would still compile.
int Ov3111Multithread::ChangeDiskPassword(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                          const unsigned char* p_byOldDiskPassword,
                                          unsigned int dwLengthOldDiskPassword,
                                          const unsigned char* p_byNewDiskPassword,
                                          unsigned int dwLengthNewDiskPassword)
{
    return CallLoop(Id::DOV_SS_ChangeDiskPassword,
                    Session(tokenDriveIdentifier, handle, Named{"p_byOldDiskPassword", p_byOldDiskPassword},
                            Named{"dwLengthOldDiskPassword", dwLengthOldDiskPassword},
                            Named{"p_byNewDiskPassword", p_byNewDiskPassword},
                            Named{"dwLengthNewDiskPassword", dwLengthNewDiskPassword}));
}

int Ov3111Multithread::SetMasterPersonalPassword(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                                 const unsigned char* p_byNewMasterPersonalPassword,
                                                 unsigned int dwLengthNewMasterPersonalPassword)
{
    return CallLoop(
        Id::DOV_SS_SetMasterPersonalPassword,
        Session(tokenDriveIdentifier, handle, Named{"p_byNewMasterPersonalPassword", p_byNewMasterPersonalPassword},
                Named{"dwLengthNewMasterPersonalPassword", dwLengthNewMasterPersonalPassword}));
}

// Offers no choice of a read-only user: the request flag is packed as a constant int 0, and a
// caller who needs another value must post DOV_SS_CreateUser with a list of its own.
int Ov3111Multithread::CreateUser(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                  const unsigned char* p_byMasterDiskPassword, unsigned int dwLengthMasterDiskPassword,
                                  const unsigned char* p_byNewUserDiskPassword,
                                  unsigned int dwLengthNewUserDiskPassword,
                                  const unsigned char* p_byNewUserPersonalPassword,
                                  unsigned int dwLengthNewUserPersonalPassword)
{
    return CallLoop(
        Id::DOV_SS_CreateUser,
        Session(tokenDriveIdentifier, handle, Named{kMasterDisk, p_byMasterDiskPassword},
                Named{kMasterDiskLength, dwLengthMasterDiskPassword}, Named{kNewUserDisk, p_byNewUserDiskPassword},
                Named{kNewUserDiskLength, dwLengthNewUserDiskPassword},
                Named{"p_byNewUserPersonalPassword", p_byNewUserPersonalPassword},
                Named{"dwLengthNewUserPersonalPassword", dwLengthNewUserPersonalPassword},
                Named{"iIsReadOnlyRequest", 0}));
}

// Uses the same four password keys as CreateUser, so a change to those constants affects both
// calls.
int Ov3111Multithread::SetUserDiskPassword(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                           const unsigned char* p_byMasterDiskPassword,
                                           unsigned int dwLengthMasterDiskPassword,
                                           const unsigned char* p_byNewUserDiskPassword,
                                           unsigned int dwLengthNewUserDiskPassword)
{
    return CallLoop(
        Id::DOV_SS_SetUserDiskPassword,
        Session(tokenDriveIdentifier, handle, Named{kMasterDisk, p_byMasterDiskPassword},
                Named{kMasterDiskLength, dwLengthMasterDiskPassword}, Named{kNewUserDisk, p_byNewUserDiskPassword},
                Named{kNewUserDiskLength, dwLengthNewUserDiskPassword}));
}

// Like the command it posts, this takes a domain index in place of a handle. The file system is
// not a parameter of the method: kExFat is sent each time.
int Ov3111Multithread::ResetPassword(char tokenDriveIdentifier, unsigned char byDomainIndex,
                                     const unsigned char* p_byNewMasterDiskPassword,
                                     unsigned int dwLengthNewMasterDiskPassword,
                                     const unsigned char* p_byNewMasterPersonPassword,
                                     unsigned int dwLengthNewMasterPersonPassword, const unsigned char* p_byVolumeLabel,
                                     unsigned int dwLengthVolumeLabel)
{
    return CallLoop(
        Id::DOV_DD_ResetPassword,
        Params(Named{kToken, tokenDriveIdentifier}, Named{"byDomainIndex", byDomainIndex},
               Named{"p_byNewMasterDiskPassword", p_byNewMasterDiskPassword},
               Named{"dwLengthNewMasterDiskPassword", dwLengthNewMasterDiskPassword},
               Named{"p_byNewMasterPersonPassword", p_byNewMasterPersonPassword},
               Named{"dwLengthNewMasterPersonPassword", dwLengthNewMasterPersonPassword},
               Named{kLabel, p_byVolumeLabel}, Named{kLabelLength, dwLengthVolumeLabel}, Named{kFileSystem, kExFat}));
}

int Ov3111Multithread::StartUpdateCD(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle)
{
    // The cast makes the list hold an unsigned char; a bare 1 would be deduced as int and stored
    // under that type.
    return CallLoop(
        Id::DOV_DD_StartUpdateCD,
        Session(tokenDriveIdentifier, handle, Named{"bySessionRequestDuringCdUpdate", static_cast<unsigned char>(1)}));
}

// Index, count and data length are passed on as given; no check is made here that they agree with
// each other.
int Ov3111Multithread::WriteBlockCD(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned int dwBlockIndex,
                                    unsigned int dwBlockCount, const unsigned char* p_byBlockData,
                                    unsigned int dwLengthBlockData)
{
    return CallLoop(Id::DOV_SS_WriteBlockCD, Session(tokenDriveIdentifier, handle, Named{kBlockIndex, dwBlockIndex},
                                                     Named{kBlockCount, dwBlockCount}, Named{kBlockData, p_byBlockData},
                                                     Named{kBlockDataLength, dwLengthBlockData}));
}

// The signature is handed over as pointer and length, with the block count of the whole image and
// not of the last write.
int Ov3111Multithread::VerifyEndUpdateCD(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                         unsigned int dwImageTotalBlockCount, const unsigned char* p_byCDImageSignature,
                                         unsigned int dwLengthCDImageSignature)
{
    return CallLoop(Id::DOV_SS_VerifyEndUpdateCD,
                    Session(tokenDriveIdentifier, handle, Named{"dwImageTotalBlockCount", dwImageTotalBlockCount},
                            Named{"p_byCDImageSignature", p_byCDImageSignature},
                            Named{"dwLengthCDImageSignature", dwLengthCDImageSignature}));
}

}  // namespace f3111
