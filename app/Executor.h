// A job thread: runs one plain function per start and can be started again once it
// has finished. It is never terminated: destroying it waits for a running job.
#pragma once

#include <QRecursiveMutex>
#include <QThread>
#include <atomic>

namespace tolvane {

class Executor : public QThread {
    Q_OBJECT

public:
    using JobFunction = int (*)(void*);

    Executor() = default;
    ~Executor() override;

    // Starts function(argument) with the starting thread's priority; does nothing while
    // a job still runs.
    void Execute(JobFunction function, void* argument);
    // The function's result of the last run; 0 until it returns.
    int Result() const { return result_; }

protected:
    // An exception the function lets out is dropped, so finished() always follows.
    void run() override;

private:
    QRecursiveMutex lock_;
    JobFunction function_ = nullptr;
    void* argument_ = nullptr;
    std::atomic<int> result_ = 0;
};

}  // namespace tolvane
