#include "platform/linux/LinuxDevices.h"

namespace platform {

std::unique_ptr<Devices> OpenLinuxDevices(const Settings&, std::string* error)
{
    if (error) *error = "the Linux device backend is not built yet";
    return nullptr;
}

}  // namespace platform
