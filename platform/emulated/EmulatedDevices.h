// The emulated backend: every device call goes to the drive emulator over its socket.
#pragma once

#include <memory>
#include <string>

#include "platform/Devices.h"

namespace platform {

std::unique_ptr<Devices> OpenEmulatedDevices(const std::string& socketPath, const Settings& settings,
                                             std::string* error);

}  // namespace platform
