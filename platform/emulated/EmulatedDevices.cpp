#include "platform/emulated/EmulatedDevices.h"

namespace platform {

std::unique_ptr<Devices> OpenEmulatedDevices(const std::string&, const Settings&, std::string* error)
{
    if (error) *error = "the emulated device backend is not built yet";
    return nullptr;
}

}  // namespace platform
