// The real backend: sysfs and libudev, SG_IO, hidraw, libusb and the letter table.
#pragma once

#include <memory>
#include <string>

#include "platform/Devices.h"

namespace platform {

std::unique_ptr<Devices> OpenLinuxDevices(const Settings& settings, std::string* error);

}  // namespace platform
