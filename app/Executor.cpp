#include "app/Executor.h"

#include <QMutexLocker>

namespace tolvane {

Executor::~Executor()
{
    wait();
}

void Executor::Execute(JobFunction function, void* argument)
{
    QMutexLocker locker(&lock_);
    if (isRunning()) return;
    function_ = function;
    argument_ = argument;
    result_ = 0;
    start(QThread::InheritPriority);
}

void Executor::run()
{
    try {
        result_ = function_(argument_);
    } catch (...) {
        // the job ends early; what it wrote stays
    }
}

}  // namespace tolvane
