// String descriptors in the device's first language, checked before use.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/linux/UsbControl.h"

namespace platform {

// String `index` (1-255) as UTF-16LE. kErrorGenFailure when the device's answer
// (its language list or the string) is not a well-formed string descriptor.
int ReadUsbString(UsbControl& usb, const UsbAddress& at, std::uint8_t index, std::vector<std::uint8_t>& text);

// Asks for each string in order, 16 bytes each, as the mode switch wants; the answers
// are not looked at. The first request the device refuses ends the knock with its code.
int KnockUsbStrings(UsbControl& usb, const UsbAddress& at, const std::vector<std::uint8_t>& indexes);

}  // namespace platform
