/*
 * Stands in for the drive SDK: a table of plain functions that record what they were called with
 * and return scripted result codes. Table entries turn their arguments into a list of numbers and
 * a byte string and pass them through the file-level Answer to the current FakeSdk, which logs the
 * call and picks the result. A few entries then fill output buffers with fixed patterns that tests
 * can recognise further on. The functions carry no context pointer, so they reach the fake through
 * one global, and a FakeSdk must be alive whenever the table is used.
 */
#include "tests/f5104/FakeSdk.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace f5104test {
namespace {

// Set by the constructor and cleared by the destructor. The fake built last takes the calls;
// destroying it does not put an older one back.
FakeSdk* g_sdk = nullptr;

// Null gives an empty string, which is how a test sees that no key or password was passed. The
// explicit length keeps zero bytes inside the data.
std::string Bytes(const void* data, std::size_t n)
{
    return data ? std::string(static_cast<const char*>(data), n) : std::string();
}

DWORD Answer(Op op, char letter, std::vector<std::uint64_t> numbers, std::string bytes = {}, bool session = false)
{
    return static_cast<DWORD>(CurrentSdk().Answer({op, letter, std::move(numbers), std::move(bytes), session}));
}

DWORD GetDllInfo(char*) { return Answer(Op::GetDllInfo, 0, {}); }
DWORD InitAPI(DWORD* version)
{
    *version = CurrentSdk().version;
    return Answer(Op::InitAPI, 0, {});
}
DWORD CloseAPI() { return Answer(Op::CloseAPI, 0, {}); }
DWORD ListTokens(_TUDVTokenInfo* tokens, DWORD* count, const DWORD* vendors, const DWORD* products, int pairs)
{
    FakeSdk& sdk = CurrentSdk();
    std::vector<std::uint64_t> numbers = {*count, static_cast<std::uint64_t>(pairs)};
    // Vendor in the high half, product in the low: 0x1234 and 0x5678 are recorded as 0x12345678.
    for (int i = 0; i < pairs; ++i) numbers.push_back(std::uint64_t{vendors[i]} << 16 | products[i]);
    const DWORD r = Answer(Op::ListTokens, 0, numbers);
    // A scripted failure leaves the caller's count and entries untouched. The count recorded above
    // is the one the caller passed in, taken before it is overwritten.
    if (r != 0) return r;
    *count = static_cast<DWORD>(sdk.tokens.size());
    for (std::size_t i = 0; i < sdk.tokens.size(); ++i) {
        tokens[i].cCDROMDriveIdentifier = sdk.tokens[i][0];
        tokens[i].cPublicAreaDriveIdentifier = sdk.tokens[i][1];
        tokens[i].cSecureAreaDriveIdentifier = sdk.tokens[i][2];
    }
    return 0;
}
DWORD GetDeviceInfo(char t, _TUDVDeviceInfo* info)
{
    // Records the structure size the caller filled in, before a success overwrites the whole
    // structure, that field included.
    const DWORD r = Answer(Op::GetDeviceInfo, t, {info->dwDeviceInfoStructSize});
    if (r == 0) *info = CurrentSdk().info;
    return r;
}
DWORD SetWriteProtect(char t, BYTE v, BYTE k) { return Answer(Op::SetWriteProtect, t, {v, k}); }
DWORD GetWriteProtect(char t, BYTE*) { return Answer(Op::GetWriteProtect, t, {}); }
DWORD SetPassword(char t, DWORD target, const BYTE* pw, DWORD len, DWORD format, const char* label, BYTE logout,
                  BYTE exFat)
{
    // The bar separates password from label in the recorded bytes; the label must not be null.
    return Answer(Op::SetPassword, t, {target, len, format, logout, exFat}, Bytes(pw, len) + "|" + label);
}
DWORD ChangePassword(char t, DWORD target, const BYTE* old, DWORD oldLen, const BYTE* pw, DWORD len)
{
    return Answer(Op::ChangePassword, t, {target, oldLen, len}, Bytes(old, oldLen) + "|" + Bytes(pw, len));
}
DWORD ResetPassword(char t, DWORD target, const BYTE* pw, DWORD len, const char* label, BYTE exFat)
{
    return Answer(Op::ResetPassword, t, {target, len, exFat}, Bytes(pw, len) + "|" + label);
}
DWORD Login(char t, DWORD target, const BYTE* pw, DWORD len, DWORD mode)
{
    return Answer(Op::Login, t, {target, len, mode}, Bytes(pw, len));
}
DWORD Logout(char t, DWORD target, BYTE force) { return Answer(Op::Logout, t, {target, force}); }
DWORD GetStatus(char t, DWORD target, BYTE* flag, DWORD*, DWORD*)
{
    // The flag is written even when the scripted result is a failure; the two DWORD outputs are
    // never touched.
    const DWORD r = Answer(Op::GetStatus, t, {target});
    *flag = CurrentSdk().Flag(target);
    return r;
}
DWORD DisablePassword(char t, DWORD target, const BYTE* pw, DWORD len)
{
    return Answer(Op::DisablePassword, t, {target, len}, Bytes(pw, len));
}
DWORD SetPWS(char t, DWORD first, DWORD count, const BYTE* pw, DWORD len, BYTE mode)
{
    return Answer(Op::SetPWS_ProtectHidden, t, {first, count, len, mode}, Bytes(pw, len));
}
DWORD DisablePWS(char t, DWORD first, DWORD count, const BYTE* pw, DWORD len, BYTE mode)
{
    return Answer(Op::DisablePWS_ProtectHidden, t, {first, count, len, mode}, Bytes(pw, len));
}
DWORD ClearPWS(char t, DWORD first, DWORD count) { return Answer(Op::ClearPWS_ProtectHidden, t, {first, count}); }
DWORD OpenCA(char t, DWORD kind) { return Answer(Op::OpenContinuousAccess, t, {kind}); }
DWORD CloseCA(char t, DWORD kind) { return Answer(Op::CloseContinuousAccess, t, {kind}); }
DWORD WritePH(char t, DWORD first, DWORD count, const BYTE* data, const BYTE* pw, DWORD len)
{
    return Answer(Op::WriteProtectHidden, t, {first, count, len, data ? data[0] : 0u}, Bytes(pw, len));
}
DWORD ReadPH(char t, DWORD first, DWORD count, BYTE* data, const BYTE* pw, DWORD len)
{
    const DWORD r = Answer(Op::ReadProtectHidden, t, {first, count, len}, Bytes(pw, len));
    // Fills 512 bytes whatever the count, with the low byte of the first page number: page 3 reads
    // as 0x03, page 0x105 as 0x05.
    if (r == 0) std::memset(data, static_cast<int>(first & 0xFF), 512);
    return r;
}
DWORD MakeKey(DWORD bits, BYTE*, BYTE*, BYTE*) { return Answer(Op::Make_CDKey, 0, {bits}); }
DWORD LockCD(char t, DWORD bits, const BYTE* n, const BYTE*, const BYTE*)
{
    return Answer(Op::LockCDROM, t, {bits}, Bytes(n, 4));
}
DWORD UnlockCD(char t, DWORD bits, const BYTE* n, const BYTE* e, const BYTE* d)
{
    // Four bytes of each part are enough to show that n, e and d arrived in the right order.
    return Answer(Op::UnlockCDROM, t, {bits}, Bytes(n, 4) + Bytes(e, 4) + Bytes(d, 4));
}
DWORD OpenLockedCD(char t, DWORD bits, const BYTE* n, const BYTE*, const BYTE*, BYTE* session, DWORD len)
{
    const DWORD r = Answer(Op::OpenLockedCDROM, t, {bits, len}, Bytes(n, 4), session != nullptr);
    // 0x5A is 'Z', so a block write that passes this key on is recorded with sixteen Zs for a
    // length of 16.
    if (r == 0 && session) std::memset(session, 0x5A, len);
    return r;
}
DWORD CloseLockedCD(char t, BYTE end) { return Answer(Op::CloseLockedCDROM, t, {end}); }
DWORD ReadBlockCD(char t, DWORD first, DWORD count, BYTE*) { return Answer(Op::ReadBlockCDROM, t, {first, count}); }
// Count must be at least 1, as the last byte is read at count * 2048 - 1: offset 65535 for 32
// blocks.
DWORD WriteBlockCD(char t, DWORD first, DWORD count, const BYTE* data, const BYTE* session, DWORD len)
{
    // The numbers: first block, count, key length, and the chunk's last byte written.
    return Answer(Op::WriteBlockCDROM, t, {first, count, len, data[count * 2048 - 1]}, Bytes(session, len),
                  session != nullptr);
}
DWORD Resize(char t, DWORD size, const char* secure, const char* pub, const BYTE* pw, DWORD len, BYTE exFat)
{
    // The last two numbers are 1 when the public label or the password was null. A null secure
    // label is recorded as an empty string, the same as an empty one.
    return Answer(Op::ResizePartition, t, {size, len, exFat, pub == nullptr, pw == nullptr}, secure ? secure : "");
}
// Filled by position, so the order must follow the members of SdkApi. Swapping two entries of the
// same signature, such as OpenCA and CloseCA, would still compile.
const f5104::SdkApi kTable = {
    GetDllInfo, InitAPI,    CloseAPI,     ListTokens,   GetDeviceInfo, SetWriteProtect, GetWriteProtect,
    SetPassword, ChangePassword, ResetPassword, Login, Logout, GetStatus, DisablePassword, SetPWS, DisablePWS,
    ClearPWS,   OpenCA,     CloseCA,      WritePH,      ReadPH,        MakeKey,         LockCD,
    UnlockCD,   OpenLockedCD, CloseLockedCD, ReadBlockCD, WriteBlockCD, Resize,
};

}  // namespace

FakeSdk::FakeSdk()
{
    g_sdk = this;
}

FakeSdk::~FakeSdk()
{
    g_sdk = nullptr;
}

// Replaces whatever was still queued for this operation. Each call takes one result, and once they
// run out the answer is 0: {0, 20} lets the first call pass, fails the second with 20 and passes
// the third.
void FakeSdk::Script(Op op, std::vector<int> r)
{
    std::lock_guard lock(mutex);
    results[op] = std::deque<int>(r.begin(), r.end());
}

int FakeSdk::Answer(SdkCall call)
{
    std::lock_guard lock(mutex);
    const Op op = call.op;
    // Logged before the hook and the throw, so a call that throws still shows in the log. The
    // operation is copied out first because the call is moved from here.
    calls.push_back(std::move(call));
    // The hook runs with the mutex held and before the result is taken from the queue.
    if (onCall) onCall(op);
    if (throwOn == op) throw std::runtime_error("scripted");
    std::deque<int>& q = results[op];
    if (q.empty()) return 0;
    const int r = q.front();
    q.pop_front();
    return r;
}

BYTE FakeSdk::Flag(DWORD target) const
{
    std::lock_guard lock(mutex);
    const auto found = statusFlag.find(target);
    // A target no test has set reads as 0.
    return found == statusFlag.end() ? 0 : found->second;
}

// Returns copies in call order, so the caller can go through them after the lock is released.
std::vector<SdkCall> FakeSdk::Of(Op op) const
{
    std::lock_guard lock(mutex);
    std::vector<SdkCall> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out), [op](const SdkCall& c) { return c.op == op; });
    return out;
}

std::vector<Op> FakeSdk::Ops() const
{
    std::lock_guard lock(mutex);
    std::vector<Op> out;
    for (const SdkCall& c : calls) out.push_back(c.op);
    return out;
}

FakeSdk& CurrentSdk()
{
    return *g_sdk;
}

const f5104::SdkApi& FakeSdkTable()
{
    return kTable;
}

}  // namespace f5104test
