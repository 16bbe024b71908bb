// A thread that runs one function once per start and signals when it has finished.
// The families build their call executors on it.
#pragma once

#include <thread>

#include "frame/Event.h"

namespace othreads {

template <class Result>
class WorkerThreadT {
public:
    using Function = Result (*)(void*);

    WorkerThreadT() = default;
    WorkerThreadT(const WorkerThreadT&) = delete;
    WorkerThreadT& operator=(const WorkerThreadT&) = delete;
    // The function must have been told to return before the owner goes away.
    virtual ~WorkerThreadT() { Join(); }

    void SetFunction(Function function, void* argument)
    {
        function_ = function;
        argument_ = argument;
    }

    // Starts a run on a new thread after joining the previous one.
    void Start()
    {
        Join();
        done_.Reset();
        thread_ = std::thread([this] { run(); });
    }

    bool IsRunning() const { return thread_.joinable(); }

    void Join()
    {
        if (thread_.joinable()) thread_.join();
    }

    Result GetResult() const { return result_; }
    Event& Done() { return done_; }

protected:
    virtual void run()
    {
        if (function_ == nullptr) return;
        result_ = function_(argument_);
        done_.Set();
    }

private:
    Function function_ = nullptr;
    void* argument_ = nullptr;
    Result result_{};
    Event done_{true};
    std::thread thread_;
};

}  // namespace othreads
