/*
 * Picks the backend from the environment: a non-empty emulator variable is passed on as the
 * socket, otherwise the Linux devices are opened.
 */
#include "platform/Devices.h"

#include <cstdlib>

#include "platform/emulated/EmulatedDevices.h"
#include "platform/linux/LinuxDevices.h"

namespace platform {

std::unique_ptr<Devices> OpenDevices(const Settings& settings, std::string* error)
{
    const char* socket = std::getenv(kEmulatorVariable);
    if (socket && *socket) return OpenEmulatedDevices(socket, settings, error);
    return OpenLinuxDevices(settings, error);
}

}  // namespace platform
