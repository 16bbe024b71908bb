// The pipes of a USB device from its sysfs "descriptors" attribute: the device descriptor,
// then the raw descriptors of its configurations.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace platform {

// wMaxPacketSize of each endpoint of the configuration with that bConfigurationValue, in
// alternate setting 0 of its interfaces, in descriptor order. Empty when the bytes do not
// hold a device descriptor and well-formed descriptors after it, or that configuration
// is not among them.
std::vector<std::uint16_t> PipeMaxPacketSizes(std::span<const std::uint8_t> descriptors, unsigned configuration);

}  // namespace platform
