// The DWOv3111 library's export (controller type 11).
#include "families/f3111/CreateWrapper.h"

extern "C" IDeviceWrapper* CreateIDeviceWrapper() noexcept
{
    return f3111::CreateWrapper3111();
}
