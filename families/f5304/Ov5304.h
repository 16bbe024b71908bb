// The call marshaller of a fingerprint wrapper: one worker thread runs the wrapper's SDK
// calls one at a time from raw argument words, hands each result back and writes one
// trace record per call.
#pragma once

#include <array>
#include <cstdint>

#include "families/f5304/Ov5304CallId.h"
#include "families/f5304/SdkApi.h"
#include "frame/Event.h"
#include "frame/WorkerThread.h"

namespace f5304 {

class Ov5304 : public othreads::WorkerThreadT<int> {
public:
    static constexpr std::size_t kArgCount = 9;
    // The answer of a call that threw: not a final result, so the wrapper tries again.
    static constexpr int kCallThrew = -1234;
    // The answer when no worker runs the call (stopped for good).
    static constexpr int kNoWorker = -1;
    // Ids 27 to 30 when the session's raw status cannot be read.
    static constexpr int kRawStatusUnreadable = 1025;

    explicit Ov5304(const SdkApi& api);
    ~Ov5304() override;
    Ov5304(const Ov5304&) = delete;
    Ov5304& operator=(const Ov5304&) = delete;

    // Starts the worker once; a stopped marshaller stays stopped.
    void StartWorker();
    // Runs the call with the words in m_args on the worker and answers its result.
    int CallLoop(CallId id);
    // Ends the worker and joins it; a second call finds it ended.
    void StopWorker();

    // Word k of the posted call: an integer, a pointer, or in word 0 a drive letter.
    std::array<std::uintptr_t, kArgCount> m_args{};

private:
    static int WorkLoopThreadProc(void* self);
    void DispatchCall();
    // The SDK call of the id, or nothing (false) for an id without a case.
    bool Run(CallId id, int& result);
    int CheckFromRawStatus(CallId id);

    template <class T>
    T W(std::size_t i) const;
    char Letter() const { return static_cast<char>(m_args[0] & 0xFF); }

    const SdkApi& api_;
    bool m_stop = false;
    bool started_ = false;
    othreads::Event m_requestEvent{false};
    CallId m_callId = CallId::InvalidFunction;
    othreads::Event m_doneEvent{false};
    int m_result = 0;
};

}  // namespace f5304
