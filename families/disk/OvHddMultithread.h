// The disk family's SDK call layer: every call to an adapter runs as one named call on
// the wrapper's own worker thread. A stub packs its arguments into a parameter list,
// posts it and waits; the worker runs it on the HID tunnel or the virtual-CD requests
// and traces it; the stub then applies its pause and retry rule, logs a failure line
// per failed try and maps the result (-1, -2 and -3 become -5).
#pragma once

#include <chrono>

#include "families/disk/HidTunnel.h"
#include "families/disk/OrvResult.h"
#include "families/disk/OvHddFunctionId.h"
#include "families/disk/VcdPassThrough.h"
#include "frame/Event.h"
#include "frame/ParamList.h"
#include "frame/WorkerThread.h"
#include "platform/Clock.h"

namespace disk {

struct DiskContext;

class OvHddMultithread : public othreads::WorkerThreadT<int> {
public:
    static constexpr std::chrono::milliseconds kPause{250};
    static constexpr int kTries = 5;

    explicit OvHddMultithread(DiskContext& context);
    ~OvHddMultithread() override;

    // The adapters' HID nodes into outbuf, each ended by a zero byte, the list by an empty
    // entry; *inoutlen: room on entry, bytes delivered on return (0 for none). 0, the
    // adapter count when the room is too small, or a failure.
    int Orv_enumerateDevices(char* outbuf, unsigned int* inoutlen);
    // The node opened as the adapter with this serial: the session's handle 0 to 2.
    int Orv_openSession(const char* devname, const char* serial);
    int Orv_closeSession(int handle);
    int Orv_doAuthInit(int handle, const unsigned char* password, int passlen);
    int Orv_doAuthAdmin(int handle, const unsigned char* password, int passlen);
    int Orv_doAuthUser(int handle, const unsigned char* password, int passlen);
    int Orv_doUnAuth(int handle);
    // True only when the adapter reports the unlocked state; no retry, no failure line.
    bool Orv_isUnlocked(int handle);
    // The lock state as read, one read: a failed read or an undetermined state is unknown.
    enum class LockState { kLocked, kUnlocked, kUnknown };
    LockState Orv_lockState(int handle);
    int Orv_changePasswordAdmin(int handle, const unsigned char* oldpassword, int oldlen,
                                const unsigned char* newpassword, int newlen);
    int Orv_changePasswordUser(int handle, const unsigned char* oldpassword, int oldlen,
                               const unsigned char* newpassword, int newlen);
    int Orv_addUserPassword(int handle, const unsigned char* adminpassword, int adminlen,
                            const unsigned char* userpassword, int userlen);
    int Orv_removeUserPassword(int handle);
    int Orv_setReadAddress(int handle, int offset);
    int Orv_setWriteAddress(int handle, int offset);
    // One try each: the adapter moves its address on by itself, so a retry belongs to the
    // caller, who sets the address again.
    int Orv_readChunk(int handle, unsigned char* pbuf);
    int Orv_writeChunk(int handle, const unsigned char* pbuf);
    int Orv_eraseSector(int handle, int offset);
    // On the virtual-CD volume in slot handle of the volume table.
    int Orv_writeVcdEnable(int handle, bool enable);
    // blockcount blocks from blocknum on; bytelen bytes of data, the rest of the last block zeros.
    int Orv_writeVcdBlock(int handle, unsigned int blocknum, unsigned int blockcount, const char* bytes,
                          unsigned int bytelen);

protected:
    // Posts one call to the worker and waits for its result.
    int CallLoop(OvHddFunctionId id, const util_params::ParamList& params);

private:
    int Call(OvHddFunctionId id, const util_params::ParamList& params, bool pause, int tries);
    static int WorkLoopThreadProc(void* self);
    void DispatchCall();
    int RunCall(OvHddFunctionId id, const util_params::ParamList& p);
    int RunEnumerateDevices(const util_params::ParamList& p);
    int RunOpenSession(const util_params::ParamList& p);
    int RunAuth(OvHddFunctionId id, const util_params::ParamList& p);
    int RunTwoPasswords(OvHddFunctionId id, const util_params::ParamList& p);
    int RunTransfer(OvHddFunctionId id, const util_params::ParamList& p);
    int RunStoreOffset(OvHddFunctionId id, const util_params::ParamList& p);
    int RunVirtualCd(OvHddFunctionId id, const util_params::ParamList& p);
    void ReportSdkFailure(const char* name, int result) const;
    int AuthCall(OvHddFunctionId id, int handle, const unsigned char* password, int passlen);
    int TwoPasswordCall(OvHddFunctionId id, int handle, const unsigned char* first, int firstLength,
                        const unsigned char* second, int secondLength);

    platform::Clock& clock_;
    LastError lastError_;  // the worker's, like the thread's last error on Windows
    HidTunnel tunnel_;
    VcdPassThrough vcd_;

    bool stop_ = false;
    othreads::Event request_{false};
    othreads::Event callDone_{false};
    OvHddFunctionId functionId_ = OvHddFunctionId::Orv_invalid;
    const util_params::ParamList* params_ = nullptr;
    int result_ = 0;
    int osError_ = 0;
};

}  // namespace disk
