/*
 * Runs the SDK calls of one wrapper on a worker thread while the caller waits. A stub packs its
 * arguments into a ParamList, Call adds pauses, retries and result mapping, and CallLoop hands the
 * list to the worker. There DispatchCall and RunCall pick a handler, which uses tunnel_ or vcd_
 * and writes a trace. functionId_, params_, result_ and osError_ pass between the threads in step
 * with request_ and callDone_ and have no lock here, so calls on one object must come one at a
 * time.
 */
#include "families/disk/OvHddMultithread.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "families/disk/AdapterCommands.h"
#include "families/disk/DiskContext.h"
#include "families/disk/OsErrorText.h"
#include "frame/TraceRecord.h"
#include "frame/DWLogger.h"

namespace disk {
namespace {

using Id = OvHddFunctionId;

constexpr unsigned kScratchLength = 128;
constexpr unsigned kChunkLength = 256;
constexpr unsigned kDumpLength = 256;
constexpr const char* kCrash = "OvHddMultithread::WorkLoopThreadProc crash at ";

// Folds -1, -2 and -3 into -5. Other values pass unchanged: slot numbers, device counts,
// ORV_NO_DEVICE_SET and ORV_CALL_CRASHED.
int Mapped(int result)
{
    return result == ORV_ERROR || result == ORV_INSUFFICIENT_SPACE || result == ORV_INVALID_ARG ? ORV_MAPPED_FAILURE
                                                                                                : result;
}

// Opening a session returns a slot index, so 2 is a success there, while for other calls a
// positive result counts as not succeeded.
bool Succeeded(OvHddFunctionId id, int result)
{
    return id == Id::Orv_openSession ? result >= 0 : result == 0;
}

// The type asked for should be the one the stub added under that name. That is why const pointers
// are fetched as const and cast afterwards.
template <class T>
T Param(const util_params::ParamList& p, const char* name)
{
    T value{};
    p.Get(name, value);
    return value;
}

// The parameters and command index of the calls that carry two passwords.
struct PasswordNames {
    const char* first;
    const char* firstLength;
    const char* second;
    const char* secondLength;
    std::uint8_t index;
};

// Used by the stub to fill the list and by the worker to read it, so the names on both sides
// cannot drift apart. Ids without a case of their own get the user password change.
PasswordNames NamesOf(OvHddFunctionId id)
{
    switch (id) {
    case Id::Orv_addUserPassword: return {"adminpassword", "adminlen", "userpassword", "userlen", kAddUser};
    case Id::Orv_changePasswordAdmin: return {"oldpassword", "oldlen", "newpassword", "newlen", kChangeAdmin};
    default: return {"oldpassword", "oldlen", "newpassword", "newlen", kChangeUser};
    }
}

util_params::ParamList Handle(int handle)
{
    return util_params::MakeParamList("handle", handle);
}

}  // namespace

// tunnel_ and vcd_ write to the same lastError_, so DispatchCall has one place to look after a
// call. The worker is not started here but by the first call.
OvHddMultithread::OvHddMultithread(DiskContext& context)
    : clock_(context.clock),
      tunnel_(context.devices.Topology(), context.devices.Hid(), context.hidTable, lastError_, context.reportTimeout,
              context.locks),
      vcd_(context.devices.Scsi(), context.devices.Access(), context.volumeTable, lastError_)
{
}

OvHddMultithread::~OvHddMultithread()
{
    // Without a call there was never a worker, and waiting for its end would have nothing to wait
    // for.
    if (!IsRunning()) return;
    // Set before the request, so the woken worker sees the flag and leaves without dispatching. It
    // must have ended before the members it uses are destroyed.
    stop_ = true;
    request_.Set();
    Done().Wait();
    Join();
}

// ---- posting a call ----

int OvHddMultithread::CallLoop(OvHddFunctionId id, const util_params::ParamList& params)
{
    // The thread starts on first use and then serves the later calls too.
    if (!IsRunning()) {
        SetFunction(&OvHddMultithread::WorkLoopThreadProc, this);
        Start();
    }
    functionId_ = id;
    // Just the address is handed over. The list stays alive because the caller blocks below until
    // the worker is done with it.
    params_ = &params;
    // Must follow the two assignments, as the worker may read them as soon as this is set.
    request_.Set();
    // The standard condition wait cannot fail, so one wait always sees the call done.
    callDone_.Wait();
    params_ = nullptr;
    return result_;
}

// Posts the call up to tries times and returns the mapped result of the last run. The pause flag
// governs the wait before the first try; a failed try is followed by a wait in either case, the
// last one included.
int OvHddMultithread::Call(OvHddFunctionId id, const util_params::ParamList& params, bool pause, int tries)
{
    if (pause) clock_.SleepFor(kPause);
    int result = 0;
    for (int t = 0; t < tries; ++t) {
        result = CallLoop(id, params);
        if (Succeeded(id, result)) break;
        // Reports the raw code, before Mapped turns it into -5. A device count from
        // Orv_enumerateDevices also passes here: 3 is logged as undocumented and then returned as
        // 3.
        ReportSdkFailure(FunctionName(id), result);
        clock_.SleepFor(kPause);
    }
    return Mapped(result);
}

void OvHddMultithread::ReportSdkFailure(const char* name, int result) const
{
    if (result == 0) return;
    std::string line = std::string("OvHdd SDK function ") + name + " failed.";
    // osError_ belongs to the run that has just ended. It is added for ORV_ERROR and for codes
    // without a case below, such as ORV_NO_DEVICE_SET or ORV_CALL_CRASHED.
    const std::string os = "; osErrCode: " + std::to_string(osError_) + "; osErrMsg: " + FormatOsError(osError_);
    switch (result) {
    case ORV_INVALID_ARG: line += " sdkErrCode: ORV_INVALID_ARG"; break;
    case ORV_INSUFFICIENT_SPACE: line += " sdkErrCode: ORV_INSUFFICIENT_SPACE"; break;
    case ORV_ERROR: line += " sdkErrCode: ORV_ERROR" + os; break;
    default: line += " sdkErrCode: undocumented: " + std::to_string(result) + os; break;
    }
    DWLog(line);
}

// ---- the worker ----

int OvHddMultithread::WorkLoopThreadProc(void* self)
{
    auto* layer = static_cast<OvHddMultithread*>(self);
    for (;;) {
        layer->request_.Wait();
        // Leaves without setting callDone_; the destructor waits for the end of the thread
        // instead.
        if (layer->stop_) return 0;
        layer->DispatchCall();
        layer->callDone_.Set();
    }
}

void OvHddMultithread::DispatchCall()
{
    const char* name = FunctionName(functionId_);
    // Keeps a platform error of an earlier call from being reported with this one.
    lastError_.Clear();
    // An exception must not leave this function: the worker would not reach callDone_, and the
    // caller is waiting for it. It becomes ORV_CALL_CRASHED, which Call treats like other failures
    // and may retry.
    try {
        result_ = RunCall(functionId_, *params_);
    } catch (const util_params::Exception& e) {
        udw::TraceRecord(kCrash, 0).Line(name).Line("reason: ").Line(e.what()).Write();
        result_ = ORV_CALL_CRASHED;
    } catch (...) {
        udw::TraceRecord(kCrash, 0).Line(name).Write();
        result_ = ORV_CALL_CRASHED;
    }
    // Copied after the handlers too, so a code recorded before an exception is kept.
    osError_ = lastError_.Code();
}

int OvHddMultithread::RunCall(OvHddFunctionId id, const util_params::ParamList& p)
{
    switch (id) {
    case Id::Orv_enumerateDevices: return RunEnumerateDevices(p);
    case Id::Orv_openSession: return RunOpenSession(p);
    case Id::Orv_closeSession: {
        const int handle = Param<int>(p, "handle");
        tunnel_.ORV_FL_closeSession(handle);
        udw::TraceRecord(FunctionName(id), 0).Int("handle", handle).Write();
        // Closing has no failure result of its own, whatever the handle.
        return 0;
    }
    case Id::Orv_doAuthInit:
    case Id::Orv_doAuthAdmin:
    case Id::Orv_doAuthUser: return RunAuth(id, p);
    case Id::Orv_changePasswordAdmin:
    case Id::Orv_changePasswordUser:
    case Id::Orv_addUserPassword: return RunTwoPasswords(id, p);
    case Id::Orv_doUnAuth:
    case Id::Orv_removeUserPassword:
    case Id::Orv_isUnlocked:
    case Id::Orv_readChunk:
    case Id::Orv_writeChunk: return RunTransfer(id, p);
    case Id::Orv_setReadAddress:
    case Id::Orv_setWriteAddress:
    case Id::Orv_eraseSector: return RunStoreOffset(id, p);
    case Id::Orv_writeVcdEnable:
    case Id::Orv_writeVcdBlock: return RunVirtualCd(id, p);
    // Ids without a handler, such as Orv_doIdentify, do nothing and count as success.
    default: return 0;
    }
}

// Fills outbuf with the node paths, each ended by a NUL, and one more NUL after the last. Two
// paths of 12 characters take 13 + 13 + 1 = 27 bytes.
int OvHddMultithread::RunEnumerateDevices(const util_params::ParamList& p)
{
    auto* outbuf = Param<char*>(p, "outbuf");
    auto* inoutlen = Param<unsigned int*>(p, "inoutlen");
    if (outbuf == nullptr || inoutlen == nullptr) return ORV_INVALID_ARG;
    // Read first, because *inoutlen is zeroed below and stays 0 unless a list is copied.
    const unsigned room = *inoutlen;
    std::vector<std::string> paths;
    int result = tunnel_.Orv_enumerateDevices(paths);
    std::string list;
    for (const std::string& path : paths) list += path + '\0';
    list += '\0';
    *inoutlen = 0;
    // With no adapter attached the result is 0, *inoutlen is 0 and outbuf is left as it was.
    if (result == ORV_SUCCESS && !paths.empty()) {
        if (list.size() <= room) {
            std::memcpy(outbuf, list.data(), list.size());
            *inoutlen = static_cast<unsigned>(list.size());
        } else {
            // With two paths and 26 bytes of room for the 27 needed, the result is 2 and nothing
            // is copied.
            result = static_cast<int>(paths.size());  // the room is too small: the count
        }
    }
    udw::TraceRecord(FunctionName(Id::Orv_enumerateDevices), result)
        .Buffer("outbuf", outbuf, std::min(room, kDumpLength))
        .Int("*inoutlen", *inoutlen)
        .Write();
    return result;
}

int OvHddMultithread::RunOpenSession(const util_params::ParamList& p)
{
    const auto devname = Param<const char*>(p, "devname");
    const auto serial = Param<const char*>(p, "serial");
    // Null is refused here because OpenSession takes std::string, which must not be built from a
    // null pointer.
    const int result = devname && serial ? tunnel_.OpenSession(devname, serial) : ORV_INVALID_ARG;
    udw::TraceRecord(FunctionName(Id::Orv_openSession), result).Text("devname", devname).Write();
    return result;
}

int OvHddMultithread::RunAuth(OvHddFunctionId id, const util_params::ParamList& p)
{
    const int handle = Param<int>(p, "handle");
    const auto password = Param<const unsigned char*>(p, "password");
    const int passlen = Param<int>(p, "passlen");
    const std::uint8_t index = id == Id::Orv_doAuthInit    ? kAuthInit
                               : id == Id::Orv_doAuthAdmin ? kAuthAdmin
                                                           : kAuthUser;
    const int result = sendEtAuth(tunnel_, handle, password, passlen, index);
    udw::TraceRecord(FunctionName(id), result)
        .Int("handle", handle)
        .Masked("password", password, passlen)
        .Int("passlen", passlen)
        .Write();
    return result;
}

int OvHddMultithread::RunTwoPasswords(OvHddFunctionId id, const util_params::ParamList& p)
{
    const int handle = Param<int>(p, "handle");
    const PasswordNames names = NamesOf(id);
    const auto first = Param<const unsigned char*>(p, names.first);
    const auto second = Param<const unsigned char*>(p, names.second);
    const int firstLength = Param<int>(p, names.firstLength);
    const int secondLength = Param<int>(p, names.secondLength);
    // The three calls differ just in parameter names and command index; both come from NamesOf.
    const int result = sendChangePassword(tunnel_, handle, first, firstLength, second, secondLength, names.index);
    udw::TraceRecord(FunctionName(id), result)
        .Int("handle", handle)
        .Masked(names.first, first, firstLength)
        .Int(names.firstLength, firstLength)
        .Masked(names.second, second, secondLength)
        .Int(names.secondLength, secondLength)
        .Write();
    return result;
}

// The commands that move data without interpreting it here (and the lock state).
int OvHddMultithread::RunTransfer(OvHddFunctionId id, const util_params::ParamList& p)
{
    const int handle = Param<int>(p, "handle");
    int result = 0;
    if (id == Id::Orv_isUnlocked) {
        // 1 and 0 are answers here, not status codes; Orv_lockState interprets them.
        result = isUnlocked(tunnel_, handle);
    } else if (id == Id::Orv_readChunk || id == Id::Orv_writeChunk) {
        unsigned length = kChunkLength;
        const bool write = id == Id::Orv_writeChunk;
        // transact takes one non-const buffer for both directions. On a write it passes the bytes
        // on as const, so the caller's data is not changed.
        auto* chunk = write ? const_cast<unsigned char*>(Param<const unsigned char*>(p, "pbuf"))
                            : Param<unsigned char*>(p, "pbuf");
        result = chunk == nullptr ? ORV_INVALID_ARG
                                  : tunnel_.transact(handle, {kClientStore, write ? kWriteChunk : kReadChunk, 0}, chunk,
                                                     write ? nullptr : &length, write ? &length : nullptr);
    } else {  // unauthenticate, remove the user password: 128 bytes nobody reads
        std::vector<std::uint8_t> scratch(kScratchLength);
        unsigned length = kScratchLength;
        // Sent as a read, so the adapter must return at least 128 bytes, two reports, for the call
        // to succeed. As the length is not 256, no reply bytes are skipped.
        result = tunnel_.transact(handle, {kClientAuth, id == Id::Orv_doUnAuth ? kUnAuth : kRemoveUser, 0},
                                  scratch.data(), &length, nullptr);
    }
    udw::TraceRecord(FunctionName(id), result).Int("handle", handle).Write();
    return result;
}

int OvHddMultithread::RunStoreOffset(OvHddFunctionId id, const util_params::ParamList& p)
{
    const int handle = Param<int>(p, "handle");
    const int offset = Param<int>(p, "offset");
    const std::uint8_t index = id == Id::Orv_setReadAddress    ? kSetReadAddress
                               : id == Id::Orv_setWriteAddress ? kSetWriteAddress
                                                               : kEraseSector;
    // The three commands share one sender and differ by index. The erase passes its offset as
    // well, though its trace leaves it out.
    const int result = setXpersstoreOffset(tunnel_, handle, offset, index);
    udw::TraceRecord trace(FunctionName(id), result);
    trace.Int("handle", handle);
    if (id != Id::Orv_eraseSector) trace.Int("offset", offset);
    trace.Write();
    return result;
}

int OvHddMultithread::RunVirtualCd(OvHddFunctionId id, const util_params::ParamList& p)
{
    // Goes to vcd_, which was built on the volume table, and not to the HID tunnel.
    const int handle = Param<int>(p, "handle");
    if (id == Id::Orv_writeVcdEnable) {
        const int enable = Param<int>(p, "boolEnable");
        const int result = vcd_.VcdWriteEnable(handle, enable != 0);
        udw::TraceRecord(FunctionName(id), result).Int("handle", handle).Int("boolEnable", enable).Write();
        return result;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(Param<const char*>(p, "bytes"));
    // Null bytes give an empty span whatever bytelen says, so the pointer and the length cannot
    // disagree.
    const std::span<const std::uint8_t> data(bytes, bytes ? Param<unsigned int>(p, "bytelen") : 0);
    const int result =
        vcd_.VcdWriteRun(handle, Param<unsigned int>(p, "blocknum"), Param<unsigned int>(p, "blockcount"), data);
    udw::TraceRecord(FunctionName(id), result).Int("handle", handle).Write();
    return result;
}

// ---- the stubs ----

int OvHddMultithread::Orv_enumerateDevices(char* outbuf, unsigned int* inoutlen)
{
    util_params::ParamList p;
    p.Add("outbuf", outbuf).Add("inoutlen", inoutlen);
    // One try, because the handler zeroes *inoutlen on failure and a second run would find no
    // room. A positive count would also be taken for a failure and repeated.
    return Call(Id::Orv_enumerateDevices, p, true, 1);
}

int OvHddMultithread::Orv_openSession(const char* devname, const char* serial)
{
    util_params::ParamList p;
    p.Add("devname", devname).Add("serial", serial);
    return Call(Id::Orv_openSession, p, true, kTries);
}

int OvHddMultithread::Orv_closeSession(int handle)
{
    return Call(Id::Orv_closeSession, Handle(handle), true, kTries);
}

int OvHddMultithread::AuthCall(OvHddFunctionId id, int handle, const unsigned char* password, int passlen)
{
    util_params::ParamList p = Handle(handle);
    p.Add("password", password).Add("passlen", passlen);
    // Failures of every kind are retried, so one call may send the same password up to kTries
    // times.
    return Call(id, p, true, kTries);
}

int OvHddMultithread::Orv_doAuthInit(int handle, const unsigned char* password, int passlen)
{
    return AuthCall(Id::Orv_doAuthInit, handle, password, passlen);
}

int OvHddMultithread::Orv_doAuthAdmin(int handle, const unsigned char* password, int passlen)
{
    return AuthCall(Id::Orv_doAuthAdmin, handle, password, passlen);
}

int OvHddMultithread::Orv_doAuthUser(int handle, const unsigned char* password, int passlen)
{
    return AuthCall(Id::Orv_doAuthUser, handle, password, passlen);
}

int OvHddMultithread::Orv_doUnAuth(int handle)
{
    return Call(Id::Orv_doUnAuth, Handle(handle), true, kTries);
}

bool OvHddMultithread::Orv_isUnlocked(int handle)
{
    // An unknown state reads as not unlocked; callers that must tell a failed query from a locked
    // drive need Orv_lockState.
    return Orv_lockState(handle) == LockState::kUnlocked;
}

OvHddMultithread::LockState OvHddMultithread::Orv_lockState(int handle)
{
    clock_.SleepFor(kPause);
    // Posts through CallLoop directly, since Call would take the answer 1 for a failure, log it
    // and try again. The query therefore runs once and a failure is not logged here.
    switch (CallLoop(Id::Orv_isUnlocked, Handle(handle))) {
    case 1: return LockState::kUnlocked;
    case 0: return LockState::kLocked;
    default: return LockState::kUnknown;
    }
}

int OvHddMultithread::TwoPasswordCall(OvHddFunctionId id, int handle, const unsigned char* first, int firstLength,
                                      const unsigned char* second, int secondLength)
{
    // The same id picks the same names again in RunTwoPasswords.
    const PasswordNames names = NamesOf(id);
    util_params::ParamList p = Handle(handle);
    p.Add(names.first, first).Add(names.firstLength, firstLength);
    p.Add(names.second, second).Add(names.secondLength, secondLength);
    return Call(id, p, true, kTries);
}

int OvHddMultithread::Orv_changePasswordAdmin(int handle, const unsigned char* oldpassword, int oldlen,
                                              const unsigned char* newpassword, int newlen)
{
    // Returned without posting a call, so the caller sees -1 here and not the mapped -5.
    if (oldpassword == nullptr || newpassword == nullptr) return ORV_ERROR;
    return TwoPasswordCall(Id::Orv_changePasswordAdmin, handle, oldpassword, oldlen, newpassword, newlen);
}

int OvHddMultithread::Orv_changePasswordUser(int handle, const unsigned char* oldpassword, int oldlen,
                                             const unsigned char* newpassword, int newlen)
{
    if (oldpassword == nullptr || newpassword == nullptr) return ORV_ERROR;
    return TwoPasswordCall(Id::Orv_changePasswordUser, handle, oldpassword, oldlen, newpassword, newlen);
}

int OvHddMultithread::Orv_addUserPassword(int handle, const unsigned char* adminpassword, int adminlen,
                                          const unsigned char* userpassword, int userlen)
{
    return TwoPasswordCall(Id::Orv_addUserPassword, handle, adminpassword, adminlen, userpassword, userlen);
}

int OvHddMultithread::Orv_removeUserPassword(int handle)
{
    return Call(Id::Orv_removeUserPassword, Handle(handle), true, kTries);
}

int OvHddMultithread::Orv_setReadAddress(int handle, int offset)
{
    util_params::ParamList p = Handle(handle);
    p.Add("offset", offset);
    // No pause before the first try, unlike the session and password calls; failed tries still
    // wait.
    return Call(Id::Orv_setReadAddress, p, false, kTries);
}

int OvHddMultithread::Orv_setWriteAddress(int handle, int offset)
{
    util_params::ParamList p = Handle(handle);
    p.Add("offset", offset);
    return Call(Id::Orv_setWriteAddress, p, false, kTries);
}

int OvHddMultithread::Orv_readChunk(int handle, unsigned char* pbuf)
{
    // If the call is refused before transact reaches its own fill, for example for a bad slot, the
    // caller finds zeros. A null pbuf is passed on and comes back as -5.
    if (pbuf) std::memset(pbuf, 0, kChunkLength);
    util_params::ParamList p = Handle(handle);
    p.Add("pbuf", pbuf);
    return Call(Id::Orv_readChunk, p, false, 1);
}

int OvHddMultithread::Orv_writeChunk(int handle, const unsigned char* pbuf)
{
    util_params::ParamList p = Handle(handle);
    p.Add("pbuf", pbuf);
    // A single try: the list holds no offset, so a failed chunk goes back to the caller, who knows
    // the position.
    return Call(Id::Orv_writeChunk, p, false, 1);
}

int OvHddMultithread::Orv_eraseSector(int handle, int offset)
{
    util_params::ParamList p = Handle(handle);
    p.Add("offset", offset);
    return Call(Id::Orv_eraseSector, p, false, kTries);
}

int OvHddMultithread::Orv_writeVcdEnable(int handle, bool enable)
{
    util_params::ParamList p = Handle(handle);
    // Stored as an int because RunVirtualCd reads it back as one.
    p.Add("boolEnable", enable ? 1 : 0);
    return Call(Id::Orv_writeVcdEnable, p, false, 1);
}

int OvHddMultithread::Orv_writeVcdBlock(int handle, unsigned int blocknum, unsigned int blockcount, const char* bytes,
                                        unsigned int bytelen)
{
    util_params::ParamList p = Handle(handle);
    // bytes is passed by pointer, not copied here, and stays valid for the worker because the
    // caller waits in CallLoop.
    p.Add("blocknum", blocknum).Add("blockcount", blockcount).Add("bytes", bytes).Add("bytelen", bytelen);
    return Call(Id::Orv_writeVcdBlock, p, false, 1);
}

}  // namespace disk
