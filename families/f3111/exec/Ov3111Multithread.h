// The wrapper's SDK executor: each SDK call is packed into a named parameter list, posted
// with its command id and run on the executor's own worker thread through its trace
// wrapper, one call at a time; the posting thread waits for the result.
//
// Waits cannot fail (a standard condition wait), so a marshaler never returns while its
// call is still running. Posts from several threads take turns: one call is in hand at a
// time, and each poster gets the result of its own call. An unknown command runs nothing
// and answers 0; a call that threw answers kCallFailed.
#pragma once

#include "families/f3111/api/Dov32Records.h"
#include "families/f3111/exec/CommandId.h"
#include "frame/Event.h"
#include "frame/ParamList.h"
#include "frame/WorkerThread.h"

namespace f3111 {

// Tests see the posting turns through this (defined by the tests only).
struct ExecutorTestAccess;

class Ov3111Multithread : public othreads::WorkerThreadT<int> {
public:
    // The result of a call that ended by an exception: no SDK function answers it.
    static constexpr int kCallFailed = -1;

    Ov3111Multithread();
    ~Ov3111Multithread() override;

    void Start();
    void Stop();

    // Runs the command with its parameters on the worker; starts the worker on first use.
    int CallLoop(CommandId id, const util_params::ParamList& params);

    // The marshalers.
    int InitAPI(unsigned int* dwSDK_Version);
    int CloseAPI();
    int IsReadyHidMode(int* p_iCheckedResult);
    int ListTokens(_TUDV32TokenListInfos* pTokenListInfos, _TUDV32TokenList_Filter oTokenList_Filter);
    int GetDeviceInfo(char tokenDriveIdentifier, _TUDV32DeviceInfo* pDOV32DeviceInfo);
    int ForceHidChannel(unsigned char byForce);
    int GetDomainStatus(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, _TUDV32DomainInfo* pDOV32DomainInfo);
    int EstablishSession(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                         unsigned int dwDOV32SSHandleInfoStructSize, const unsigned char* p_byPersonalPassword,
                         unsigned int dwLengthPersonalPassword);
    int ReleaseSecureSession(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                             unsigned int dwDOV32SSHandleInfoStructSize);
    int Login(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, const unsigned char* p_byDiskPassword,
              unsigned int dwLengthDiskPassword);
    int Logout(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned char byForce);
    int ReadHiddenArea(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned int dwPageIndex,
                       unsigned int dwPageCount, unsigned char* p_byBuf, unsigned int dwLengthBuf);
    int WriteHiddenArea(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned int dwPageIndex,
                        unsigned int dwPageCount, const unsigned char* p_byBuf, unsigned int dwLengthBuf);
    int ChangeDiskPassword(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                           const unsigned char* p_byOldDiskPassword, unsigned int dwLengthOldDiskPassword,
                           const unsigned char* p_byNewDiskPassword, unsigned int dwLengthNewDiskPassword);
    int SetMasterPersonalPassword(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                  const unsigned char* p_byNewMasterPersonalPassword,
                                  unsigned int dwLengthNewMasterPersonalPassword);
    // Always for a user who may write ("iIsReadOnlyRequest" 0).
    int CreateUser(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, const unsigned char* p_byMasterDiskPassword,
                   unsigned int dwLengthMasterDiskPassword, const unsigned char* p_byNewUserDiskPassword,
                   unsigned int dwLengthNewUserDiskPassword, const unsigned char* p_byNewUserPersonalPassword,
                   unsigned int dwLengthNewUserPersonalPassword);
    int SetUserDiskPassword(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                            const unsigned char* p_byMasterDiskPassword, unsigned int dwLengthMasterDiskPassword,
                            const unsigned char* p_byNewUserDiskPassword, unsigned int dwLengthNewUserDiskPassword);
    // An exFAT volume ("fileSystemType" 1).
    int ResetPassword(char tokenDriveIdentifier, unsigned char byDomainIndex,
                      const unsigned char* p_byNewMasterDiskPassword, unsigned int dwLengthNewMasterDiskPassword,
                      const unsigned char* p_byNewMasterPersonPassword, unsigned int dwLengthNewMasterPersonPassword,
                      const unsigned char* p_byVolumeLabel, unsigned int dwLengthVolumeLabel);
    // An update that sessions may join ("bySessionRequestDuringCdUpdate" 1).
    int StartUpdateCD(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle);
    int WriteBlockCD(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned int dwBlockIndex,
                     unsigned int dwBlockCount, const unsigned char* p_byBlockData, unsigned int dwLengthBlockData);
    int VerifyEndUpdateCD(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned int dwImageTotalBlockCount,
                          const unsigned char* p_byCDImageSignature, unsigned int dwLengthCDImageSignature);

private:
    friend struct ExecutorTestAccess;
    static int WorkLoopThreadProc(void* self);
    void DispatchCall();
    int Run(CommandId id, const util_params::ParamList& p);

    // Set while no call is in hand: a poster takes it from handing its call over until it has
    // the result, and others wait for it in the order they came.
    othreads::Event turn_{false};
    bool stop_ = false;
    othreads::Event request_{false};
    othreads::Event callDone_{false};
    CommandId commandId_ = CommandId::kInvalid;
    const util_params::ParamList* params_ = nullptr;
    int result_ = 0;
};

}  // namespace f3111
