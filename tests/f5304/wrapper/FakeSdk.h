// A scripted stand-in for the fingerprint SDK: every call is recorded with its letter, its
// number arguments and the bytes it was given (passwords as the 16 bytes the SDK reads),
// and answers the next scripted result of its id (0 when none is left).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "families/f5304/Ov5304CallId.h"
#include "families/f5304/SdkApi.h"

namespace f5304test {

using f5304::CallId;
using f5304::FppStatus;

struct SdkCall {
    CallId id;
    char letter = 0;
    std::vector<std::uint64_t> numbers;
    std::string bytes;  // passwords, names, the label
};

struct FakeSdk {
    FakeSdk();
    ~FakeSdk();

    // Results answered in turn by the id's calls.
    void Script(CallId id, std::vector<int> results);
    int Next(CallId id);
    // The calls of one id, or the ids of all calls in order.
    std::vector<SdkCall> Of(CallId id) const;
    std::vector<CallId> Ids() const;

    std::map<CallId, std::deque<int>> results;
    std::vector<SdkCall> calls;
    // Devices DOV_ListTokens lists: CD-ROM, public and secure letters ('\0' for none).
    std::vector<std::string> tokens;
    _TUDVDeviceInfo info{};
    DWORD ready = 1;  // DOV_isReady_HIDmode's answer word
    DWORD version = 0x20200526;
    std::optional<CallId> throwOn;
    // The session's raw status for ids 27 to 30; nothing: unreadable.
    std::optional<std::vector<std::uint8_t>> rawStatus = std::vector<std::uint8_t>(32, 0);
    // The states an enrolment or identification reports, one per hook call; the hook's
    // answers are kept.
    std::vector<FppStatus> progress;
    std::vector<int> hookAnswers;
    // Called before each hook call (cancelling from another thread).
    std::function<void(std::size_t)> beforeHook;
    // The CD-ROM area as written, and the session key OpenLockedCDROM hands out.
    std::vector<std::uint8_t> cd;
    FpNameList names{};
};

FakeSdk& CurrentSdk();
const f5304::SdkApi& FakeSdkTable();

}  // namespace f5304test
