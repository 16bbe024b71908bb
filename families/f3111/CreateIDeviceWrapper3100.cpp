// The DWOv3100 library's export (controller type 10).
#include "families/f3111/CreateWrapper.h"

extern "C" IDeviceWrapper* CreateIDeviceWrapper() noexcept
{
    return f3111::CreateWrapper3100();
}
