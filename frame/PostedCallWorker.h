// A worker thread that runs posted calls one at a time: the caller writes the call's raw
// argument words, posts its id and waits; the worker runs the call and signals its end.
// The flash families' call marshallers are built on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "frame/Event.h"
#include "frame/WorkerThread.h"

namespace othreads {

// One argument word of a posted call: any pointer or integer, widened to a word.
struct CallWord {
    template <class T>
    CallWord(T* p) : value(reinterpret_cast<std::uintptr_t>(p))  // NOLINT: words take any pointer
    {
    }
    template <class T>
        requires std::is_integral_v<T>
    CallWord(T v) : value(static_cast<std::uintptr_t>(v))  // NOLINT: and any integer
    {
    }
    CallWord(std::nullptr_t) : value(0) {}  // NOLINT
    std::uintptr_t value;
};

template <class Id, std::size_t ArgCount>
class PostedCallWorker : public WorkerThreadT<int> {
public:
    static constexpr std::size_t kArgCount = ArgCount;
    // The answer when no worker runs the call: it was stopped for good.
    static constexpr int kNoWorker = -1;

    PostedCallWorker() = default;
    PostedCallWorker(const PostedCallWorker&) = delete;
    PostedCallWorker& operator=(const PostedCallWorker&) = delete;
    // Derived classes stop the worker in their own destructor, before their members go.
    ~PostedCallWorker() override { StopWorker(); }

    // Starts the worker once; a stopped worker stays stopped.
    void StartWorker()
    {
        if (started_) return;
        started_ = true;
        SetFunction(&PostedCallWorker::WorkLoopThreadProc, this);
        Start();
    }

    // Runs the call with the words in m_args on the worker (starting it when needed) and
    // answers its result.
    int CallLoop(Id id)
    {
        StartWorker();
        if (stop_ || !IsRunning()) return kNoWorker;
        callId_ = id;
        request_.Set();
        // A standard condition wait cannot fail, so one wait always sees the call done.
        done_.Wait();
        return result_;
    }

    // Writes the words (the rest zero) and runs the call.
    int Post(Id id, std::initializer_list<CallWord> words)
    {
        m_args.fill(0);
        std::size_t i = 0;
        for (const CallWord& w : words) m_args.at(i++) = w.value;
        return CallLoop(id);
    }

    // Ends the worker and joins it; a second call finds it ended.
    void StopWorker()
    {
        stop_ = true;
        if (!IsRunning()) return;
        request_.Set();
        Join();
    }

    // Word k of the posted call: an integer, a pointer, or in word 0 a drive letter.
    std::array<std::uintptr_t, ArgCount> m_args{};

protected:
    // Runs the call on the worker thread and answers its result.
    virtual int DispatchCall(Id id) = 0;

    template <class T>
    T W(std::size_t i) const
    {
        if constexpr (std::is_pointer_v<T>) {
            return reinterpret_cast<T>(m_args[i]);
        } else {
            return static_cast<T>(m_args[i]);
        }
    }
    char Letter() const { return static_cast<char>(m_args[0] & 0xFF); }

private:
    static int WorkLoopThreadProc(void* self)
    {
        auto* worker = static_cast<PostedCallWorker*>(self);
        for (;;) {
            worker->request_.Wait();
            if (worker->stop_) return 0;
            worker->result_ = worker->DispatchCall(worker->callId_);
            worker->done_.Set();
        }
    }

    bool stop_ = false;
    bool started_ = false;
    Event request_{false};
    Id callId_{};
    Event done_{false};
    int result_ = 0;
};

}  // namespace othreads
