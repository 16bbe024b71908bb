// A scripted stand-in for the 5104 SDK API: every call is recorded with its letter, its
// number arguments and the bytes it was given (passwords, the first bytes of data), and
// answers the next scripted result of its op (0 when none is left). Calls may come from
// several wrappers' workers at once: the record and the scripts are kept under a mutex.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "families/f5104/Ov5104Op.h"
#include "families/f5104/SdkApi.h"
#include "families/shared/DovTypes.h"

namespace f5104test {

using f5104::Op;

struct SdkCall {
    Op op;
    char letter = 0;
    std::vector<std::uint64_t> numbers;
    std::string bytes;   // a password, or a key part's first bytes
    bool hasSession = false;  // the CD-ROM writes: a session key was given
};

struct FakeSdk {
    FakeSdk();
    ~FakeSdk();

    // Results answered in turn by the op's calls.
    void Script(Op op, std::vector<int> results);
    // Records a call and answers its op's next result (or throws when scripted to).
    int Answer(SdkCall call);
    BYTE Flag(DWORD target) const;
    // The calls of one op, or all calls.
    std::vector<SdkCall> Of(Op op) const;
    std::vector<Op> Ops() const;

    std::map<Op, std::deque<int>> results;
    std::vector<SdkCall> calls;
    // Devices DOV_ListTokens lists: CD-ROM, public and secure letters ('\0' for none).
    std::vector<std::string> tokens;
    _TUDVDeviceInfo info{};
    std::map<DWORD, BYTE> statusFlag;  // DOV_GetStatus flag per target
    std::optional<Op> throwOn;
    std::function<void(Op)> onCall;  // told of each call as it is made
    DWORD version = 0x20190912;
    mutable std::mutex mutex;
};

FakeSdk& CurrentSdk();
const f5104::SdkApi& FakeSdkTable();

}  // namespace f5104test
