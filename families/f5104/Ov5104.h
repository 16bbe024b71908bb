// The worker of a 5104 wrapper: one thread that runs the wrapper's SDK calls one at a time
// from raw argument words, hands each result back and writes one trace record per call.
#pragma once

#include <array>
#include <cstdint>

#include "families/f5104/Ov5104Op.h"
#include "families/f5104/SdkApi.h"
#include "frame/Event.h"
#include "frame/WorkerThread.h"

namespace f5104 {

class Ov5104 : public othreads::WorkerThreadT<int> {
public:
    static constexpr std::size_t kArgCount = 20;
    // The answer of a call that threw: not a final result, so the wrapper tries again.
    static constexpr int kCallCrashed = -1234;

    explicit Ov5104(const SdkApi& api);
    ~Ov5104() override;
    Ov5104(const Ov5104&) = delete;
    Ov5104& operator=(const Ov5104&) = delete;

    // Runs the call with the words in m_args on the worker (starting it when needed) and
    // answers its result.
    int CallLoop(Op op);
    void Stop();

    // w0 to w19 of the call in hand: integers, pointers, or in w0 the drive letter.
    std::array<std::uintptr_t, kArgCount> m_args{};

private:
    static int WorkLoopThreadProc(void* self);
    void DispatchCall();
    // The API call of the op, or nothing (false) for an op without one.
    bool Run(Op op, int& result);

    template <class T>
    T W(std::size_t i) const;
    char Letter() const { return static_cast<char>(m_args[0] & 0xFF); }

    const SdkApi& api_;
    bool m_stop = false;
    othreads::Event m_requestEvent{false};
    Op m_commandId = Op::InvalidFunction;
    othreads::Event m_doneEvent{false};
    int m_result = 0;
};

}  // namespace f5104
