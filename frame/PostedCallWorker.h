// A worker thread that runs posted calls one at a time: the caller writes the call's raw
// argument words, posts its id and waits; the worker runs the call and signals its end.
// The flash families' call marshallers are built on it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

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
        if ((turn_.load() & kStop) != 0 || !IsRunning()) return kNoWorker;
        callId_ = id;
        turn_.fetch_or(kPosted, std::memory_order_release);
        turn_.notify_all();
        WaitFor(kDone);
        turn_.fetch_and(~kDone, std::memory_order_relaxed);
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
        turn_.fetch_or(kStop);
        if (!IsRunning()) return;
        turn_.notify_all();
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
            const std::uint32_t seen = worker->WaitFor(kPosted | kStop);
            const bool stop = (seen & kStop) != 0;
            if ((seen & kPosted) != 0) {
                // A call that meets the stop is not run.
                worker->turn_.fetch_and(~kPosted, std::memory_order_relaxed);
                worker->result_ = stop ? kNoWorker : worker->DispatchCall(worker->callId_);
                worker->turn_.fetch_or(kDone, std::memory_order_release);
                worker->turn_.notify_all();
            }
            if (stop) return 0;
        }
    }

    // Blocks until one of the bits is raised; the bits seen then.
    std::uint32_t WaitFor(std::uint32_t bits)
    {
        std::uint32_t seen = turn_.load(std::memory_order_acquire);
        while ((seen & bits) == 0) {
            turn_.wait(seen, std::memory_order_acquire);
            seen = turn_.load(std::memory_order_acquire);
        }
        return seen;
    }

    // The hand-over of a call, one word that both threads wait on (a futex, after the
    // library's short spin): the caller raises kPosted, the worker lowers it and raises
    // kDone once the call has run, the caller lowers that. kStop stays raised for good.
    static constexpr std::uint32_t kPosted = 1, kDone = 2, kStop = 4;
    std::atomic<std::uint32_t> turn_{0};
    bool started_ = false;
    Id callId_{};
    int result_ = 0;
};

}  // namespace othreads
