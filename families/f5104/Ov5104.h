// The worker of a 5104 wrapper: one thread that runs the wrapper's SDK calls one at a time
// from raw argument words, hands each result back and writes one trace record per call.
#pragma once

#include "families/f5104/Ov5104Op.h"
#include "families/f5104/SdkApi.h"
#include "frame/PostedCallWorker.h"

namespace f5104 {

class Ov5104 : public othreads::PostedCallWorker<Op, 20> {
public:
    // The answer of a call that threw: not a final result, so the wrapper tries again.
    static constexpr int kCallCrashed = -1234;

    explicit Ov5104(const SdkApi& api) : api_(api) {}
    ~Ov5104() override { StopWorker(); }
    Ov5104(const Ov5104&) = delete;
    Ov5104& operator=(const Ov5104&) = delete;

private:
    int DispatchCall(Op op) override;
    // The API call of the op, or nothing (false) for an op without one.
    bool Run(Op op, int& result);

    const SdkApi& api_;
};

}  // namespace f5104
