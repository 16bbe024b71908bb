// The DWOv5104 library's export (controller type 6).
#include "families/f5104/CreateWrapper5104.h"

extern "C" IDeviceWrapper* CreateIDeviceWrapper() noexcept
{
    return f5104::CreateWrapper5104();
}
