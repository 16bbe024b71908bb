/*
 * Implements the SDK function table for tests. Its entries, apart from the two status reads,
 * record their arguments, take their result from the test's script and fill output buffers from
 * values the test has set. The table's functions get no object to work on, so they reach that data
 * through one global pointer, which the FakeSdk constructor sets and the destructor clears. A
 * FakeSdk must therefore be alive whenever a table function runs. Enrolment and identification
 * also drive the progress hook, which reads its scripted state back from the same object.
 */
#include "tests/f5304/wrapper/FakeSdk.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace f5304test {
namespace {

// Not owned: the test holds the object, and this points at the FakeSdk constructed last.
FakeSdk* g_sdk = nullptr;

// A null pointer gives an empty string, so a record cannot tell null from a length of zero.
std::string Bytes(const void* data, std::size_t n)
{
    return data ? std::string(static_cast<const char*>(data), n) : std::string();
}

// The 16 bytes a password field holds.
std::string Field(const char* password)
{
    // Copies 16 bytes without looking for a terminator, so the padding after a short password is
    // recorded too and the buffer must be at least that long.
    return Bytes(password, 16);
}

// The shared path of the recorded entries; letter 0 marks a call that has no drive letter.
int Answer(CallId id, char letter, std::vector<std::uint64_t> numbers, std::string bytes = {})
{
    FakeSdk& sdk = CurrentSdk();
    sdk.calls.push_back({id, letter, std::move(numbers), std::move(bytes)});
    // Throws after recording, so the test still finds the call, and before Next, so no scripted
    // result is used up. throwOn stays set and later calls of the same id throw too.
    if (sdk.throwOn == id) throw std::runtime_error("scripted");
    return sdk.Next(id);
}

// The version is written before the result is known, so a scripted failure still leaves it filled
// in.
int InitAPI(DWORD* version)
{
    *version = CurrentSdk().version;
    return Answer(CallId::InitAPI, 0, {});
}
int ListTokens(_TUDVTokenInfo* tokens, DWORD* count, const DWORD* vids, const DWORD* pids, int pairs)
{
    FakeSdk& sdk = CurrentSdk();
    std::vector<std::uint64_t> numbers = {*count, tokens[0].dwTokenInfoStructSize, static_cast<std::uint64_t>(pairs)};
    // Each pair becomes one number with the vendor id above the low 16 bits: 0x1234 and 0x5678 are
    // recorded as 0x12345678.
    for (int i = 0; i < pairs; ++i) numbers.push_back(std::uint64_t{vids[i]} << 16 | pids[i]);
    const int r = Answer(CallId::ListTokens, 0, numbers);
    // A failure leaves the caller's count and token array untouched.
    if (r != 0) return r;
    *count = static_cast<DWORD>(sdk.tokens.size());
    for (std::size_t i = 0; i < sdk.tokens.size(); ++i) {
        tokens[i].cCDROMDriveIdentifier = sdk.tokens[i][0];
        tokens[i].cPublicAreaDriveIdentifier = sdk.tokens[i][1];
        tokens[i].cSecureAreaDriveIdentifier = sdk.tokens[i][2];
    }
    return 0;
}
int GetDeviceInfo(char t, _TUDVDeviceInfo* info)
{
    const int r = Answer(CallId::GetDeviceInfo, t, {info->dwDeviceInfoStructSize});
    if (r == 0) *info = CurrentSdk().info;
    return r;
}
int SetPws(char t, DWORD first, DWORD count, const char* pw, DWORD len, BYTE mode)
{
    return Answer(CallId::SetPWS_ProtectHidden, t, {first, count, len, mode}, Bytes(pw, len));
}
int DisablePws(char t, DWORD first, DWORD count, const char* pw, DWORD len, BYTE mode)
{
    return Answer(CallId::DisablePWS_ProtectHidden, t, {first, count, len, mode}, Bytes(pw, len));
}
int ClearPws(char t, DWORD first, DWORD count) { return Answer(CallId::ClearPWS_ProtectHidden, t, {first, count}); }
int OpenCa(char t) { return Answer(CallId::OpenContinuousAccess, t, {}); }
int CloseCa(char t, DWORD mode) { return Answer(CallId::CloseContinuousAccess, t, {mode}); }
int WriteHidden(char t, DWORD first, DWORD count, const BYTE* data, const char* pw, DWORD len)
{
    // Only the first data byte is recorded, as the last number, which is enough to recognise a
    // test's pattern; data must not be null.
    return Answer(CallId::WriteProtectHidden, t, {first, count, len, data[0]}, Bytes(pw, len));
}
int ReadHidden(char t, DWORD first, DWORD count, BYTE* data, const char* pw, DWORD len)
{
    const int r = Answer(CallId::ReadProtectHidden, t, {first, count, len}, Bytes(pw, len));
    // The fill depends on the first sector asked for, so a test can see where a read began: first
    // 0 gives 'a', first 2 gives 'c'. A failed read leaves the buffer alone.
    if (r == 0) std::memset(data, static_cast<int>('a' + first), 512 * count);
    return r;
}
int OpenLocked(char t, DWORD size, const BYTE* n, const BYTE* e, const BYTE* d, BYTE* key, DWORD keyLength)
{
    // For the key parts the record keeps just the first byte of each one given, joined in the
    // order n, e, d. The last two numbers are 1 or 0 for whether n and key were passed.
    const int r = Answer(CallId::OpenLockedCDROM, t, {size, keyLength, n != nullptr, key != nullptr},
                         Bytes(n, n ? 1 : 0) + Bytes(e, e ? 1 : 0) + Bytes(d, d ? 1 : 0));
    if (r == 0 && key != nullptr) std::memset(key, 0x5A, keyLength);
    return r;
}
int CloseLocked(char t, bool relock) { return Answer(CallId::CloseLockedCDROM, t, {relock}); }
int WriteBlock(char t, DWORD block, DWORD count, const BYTE* data, const BYTE* key, DWORD keyLength)
{
    const int r = Answer(CallId::WriteBlockCDROM, t, {block, count, keyLength}, Bytes(key, keyLength));
    if (r != 0) return r;
    std::vector<std::uint8_t>& cd = CurrentSdk().cd;
    // The image grows to the end of the write and any gap is zero-filled. Writing block 2 with
    // count 1 to an empty image makes it 6144 bytes long and copies the data to offset 4096.
    const std::size_t end = std::size_t{block + count} * 2048;
    if (cd.size() < end) cd.resize(end);
    std::memcpy(cd.data() + std::size_t{block} * 2048, data, std::size_t{count} * 2048);
    return 0;
}
int MediaChanged(char t) { return Answer(CallId::SetDevice_MediaChanged, t, {}); }
int IsHid(DWORD*) { return Answer(CallId::isHID, 0, {}); }
// The answer word is written whatever the scripted result is.
int IsReady(DWORD* answer)
{
    const int r = Answer(CallId::isReady_HIDmode, 0, {});
    *answer = CurrentSdk().ready;
    return r;
}
int ForceHid(bool force) { return Answer(CallId::Force_to_Enable_HID_Channel, 0, {force}); }
int InitHandle(char t, std::uint8_t* h) { return Answer(CallId::FPD_InitializeU3lHandle, t, {h != nullptr}); }
int ReadRaw(const std::uint8_t*, std::uint8_t* out)
{
    FakeSdk& sdk = CurrentSdk();
    // This read leaves no record and ignores the script: an empty rawStatus is the way to make it
    // fail. A set one must hold at least 32 bytes.
    if (!sdk.rawStatus) return 20;
    std::memcpy(out, sdk.rawStatus->data(), 32);
    return 0;
}
int ClearAuth(char t, std::uint8_t*) { return Answer(CallId::FPD_ClearFpAuthentication, t, {}); }
int SetFpPassword(char t, std::uint8_t*, const char* pw, BYTE kind)
{
    return Answer(CallId::FPD_SetFpPassword, t, {kind}, Field(pw));
}
int Login(char t, std::uint8_t*, const char* pw) { return Answer(CallId::FPD_LoginFpPassword, t, {}, Field(pw)); }
int LoginOpen(char t, std::uint8_t*, const char* pw, BYTE mode)
{
    return Answer(CallId::FPD_LoginFpPassword_OpenSecureDisk, t, {mode}, Field(pw));
}
int Logout(char t, std::uint8_t*, BYTE kind) { return Answer(CallId::FPD_Logout, t, {kind}); }
int ChangeFp(char t, std::uint8_t*, const char* old, const char* pw)
{
    // With both passwords given the record is 33 bytes long: the old one at 0, the separator at
    // 16, the new one from 17.
    return Answer(CallId::FPD_ChangeFpPassword, t, {}, Field(old) + "|" + Field(pw));
}
int NameList(char t, std::uint8_t*, FpNameList* list)
{
    const int r = Answer(CallId::FPD_GetFpNameList, t, {});
    if (r == 0) *list = CurrentSdk().names;
    return r;
}
// Reports each scripted state through the hook until it answers 0.
int RunHook(std::uint8_t* session, f5304::FpdProgressHook hook, void* argument)
{
    FakeSdk& sdk = CurrentSdk();
    for (std::size_t i = 0; i < sdk.progress.size(); ++i) {
        if (sdk.beforeHook) sdk.beforeHook(i);
        const int answer = hook(session, argument);
        // Added only after the hook returns, because FppFromScript uses the number of answers as
        // the index of the current state.
        sdk.hookAnswers.push_back(answer);
        if (answer == 0) break;
    }
    return 0;
}
int Enroll(char t, std::uint8_t* h, const char* name, BYTE length, BYTE tag, f5304::FpdProgressHook hook, void* a)
{
    const int r = Answer(CallId::FPD_Enroll, t, {length, tag, hook != nullptr}, Bytes(name, length));
    // The hook runs even when the scripted result is a failure, and its answers do not change the
    // result returned.
    RunHook(h, hook, a);
    return r;
}
int Delete(char t, std::uint8_t*, BYTE index) { return Answer(CallId::FPD_DeleteFpRecord, t, {index}); }
int Rename(char t, std::uint8_t*, const char* name, BYTE length, BYTE tag, BYTE index)
{
    return Answer(CallId::FPD_ChangeFpName, t, {length, tag, index}, Bytes(name, length));
}
int Identify(char t, std::uint8_t* h, f5304::FpdProgressHook hook, void* a)
{
    const int r = Answer(CallId::FPD_Identify, t, {});
    RunHook(h, hook, a);
    return r;
}
int IdentifyOpen(char t, std::uint8_t* h, f5304::FpdProgressHook hook, void* a, BYTE mode)
{
    const int r = Answer(CallId::FPD_Identify_OpenSecureDisk, t, {mode});
    RunHook(h, hook, a);
    return r;
}
int Reset(char t, std::uint8_t*, bool reformat, f5304::FpResetOptions o, const char* label)
{
    return Answer(CallId::FPD_ResetFpDevice, t, {reformat, o.reserved1, o.fileSystem, o.reserved2}, label);
}

// The hook's direct read: the state of the hook call in hand, not recorded as a call.
int FppFromScript(const std::uint8_t*, FppStatus* out)
{
    FakeSdk& sdk = CurrentSdk();
    const std::size_t i = sdk.hookAnswers.size();
    // Past the last scripted state the output is left as it was, still with result 0.
    if (i < sdk.progress.size()) *out = sdk.progress[i];
    return 0;
}

// The entries are matched by position, so their order must follow SdkApi. SetPws and DisablePws
// share a signature, so the compiler would accept them swapped.
const f5304::SdkApi kTable = {
    InitAPI, ListTokens, GetDeviceInfo, SetPws, DisablePws, ClearPws, OpenCa, CloseCa, WriteHidden,
    ReadHidden, OpenLocked, CloseLocked, WriteBlock, MediaChanged, IsHid, IsReady, ForceHid, InitHandle,
    FppFromScript, ReadRaw, ClearAuth, SetFpPassword, Login, LoginOpen, Logout, ChangeFp, NameList, Enroll,
    Delete, Rename, Identify, IdentifyOpen, Reset,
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

void FakeSdk::Script(CallId id, std::vector<int> r)
{
    // Replaces whatever was still queued for this id.
    results[id] = std::deque<int>(r.begin(), r.end());
}

int FakeSdk::Next(CallId id)
{
    // Looking up an unscripted id inserts an empty queue, which then answers 0.
    std::deque<int>& queue = results[id];
    if (queue.empty()) return 0;
    const int r = queue.front();
    queue.pop_front();
    return r;
}

std::vector<SdkCall> FakeSdk::Of(CallId id) const
{
    std::vector<SdkCall> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out), [&](const SdkCall& c) { return c.id == id; });
    return out;
}

std::vector<CallId> FakeSdk::Ids() const
{
    std::vector<CallId> out;
    for (const SdkCall& c : calls) out.push_back(c.id);
    return out;
}

FakeSdk& CurrentSdk()
{
    return *g_sdk;
}

const f5304::SdkApi& FakeSdkTable()
{
    return kTable;
}

}  // namespace f5304test
