// The DWOv5304 library's export (controller type 12): a wrapper of the library's own setup.
#include "families/f5304/DeviceWrapperOv5304.h"

extern "C" IDeviceWrapper* CreateIDeviceWrapper() noexcept
{
    try {
        return new f5304::DeviceWrapperOv5304(f5304::LibraryWrapperSetup());
    } catch (...) {
        return nullptr;
    }
}
