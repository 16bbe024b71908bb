// The call marshaller of a fingerprint wrapper: one worker thread runs the wrapper's SDK
// calls one at a time from raw argument words, hands each result back and writes one
// trace record per call.
#pragma once

#include "families/f5304/Ov5304CallId.h"
#include "families/f5304/SdkApi.h"
#include "frame/PostedCallWorker.h"

namespace f5304 {

class Ov5304 : public othreads::PostedCallWorker<CallId, 9> {
public:
    // The answer of a call that threw: not a final result, so the wrapper tries again.
    static constexpr int kCallThrew = -1234;
    // Ids 27 to 30 when the session's raw status cannot be read.
    static constexpr int kRawStatusUnreadable = 1025;

    explicit Ov5304(const SdkApi& api) : api_(api) {}
    ~Ov5304() override { StopWorker(); }
    Ov5304(const Ov5304&) = delete;
    Ov5304& operator=(const Ov5304&) = delete;

private:
    int DispatchCall(CallId id) override;
    // The SDK call of the id, or nothing (false) for an id without a case.
    bool Run(CallId id, int& result);
    int CheckFromRawStatus(CallId id);

    const SdkApi& api_;
};

}  // namespace f5304
