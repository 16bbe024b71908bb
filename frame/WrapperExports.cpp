// DestroyIDeviceWrapper and SetDWLogger, the same in every wrapper library.
// Each family defines CreateIDeviceWrapper itself.
#include "frame/DWLogger.h"
#include "frame/IDeviceWrapper.h"

extern "C" void DestroyIDeviceWrapper(IDeviceWrapper* wrapper) noexcept
{
    delete wrapper;
}

extern "C" void SetDWLogger(DWLogCallback callback) noexcept
{
    try {
        DWLogger::Instance()->SetCallback(callback);
    } catch (...) {
        // a logger that cannot be reached keeps its old callback
    }
}
