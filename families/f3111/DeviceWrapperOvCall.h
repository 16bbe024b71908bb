// The wrapper's two call frames, for the files that define its operations: Repeat (an SDK
// call under the repetition rule) and Run (an operation under the wrapper's lock, its
// status handed out).
#pragma once

#include "families/f3111/DeviceWrapperOv.h"
#include "frame/StatusCodes.h"

namespace f3111 {

template <class I>
template <class Call>
int DeviceWrapperOv<I>::Repeat(Call call, int tries, std::chrono::milliseconds pause)
{
    int result = 0;
    for (int t = 0; t < tries; ++t) {
        result = call();
        if (!IsRetryableSdkResult(result)) break;
        clock_.SleepFor(pause);
    }
    return result;
}

template <class I>
template <class Body>
IDWStatusPtr DeviceWrapperOv<I>::Run(Body body) noexcept
{
    try {
        udw::DWStatusGuard status;
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        try {
            body(*status);
        } catch (...) {
            status->SetError(udw::kOperationFailed, Text("Operation failed.").c_str());
        }
        return status.Handout();
    } catch (...) {
        return {};
    }
}

}  // namespace f3111
