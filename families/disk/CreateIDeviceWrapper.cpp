// The disk family's export: a wrapper over the library's shared context.
#include <new>

#include "families/disk/DeviceWrapperOvHdd.h"
#include "frame/DWLogger.h"

extern "C" IDeviceWrapper* CreateIDeviceWrapper() noexcept
{
    try {
        std::string error;
        std::shared_ptr<disk::DiskContext> context = disk::DiskContext::Shared(&error);
        if (!context) {
            DWLog("DWOvHdd: CreateIDeviceWrapper: " + error);
            return nullptr;
        }
        return new disk::DeviceWrapperOvHdd(std::move(context));
    } catch (...) {
        return nullptr;
    }
}
