// Values read from sysfs attributes, checked before anything uses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/DeviceTree.h"

namespace platform {

// The attribute's text without its final newline.
std::string_view AttributeText(std::string_view raw);
// A text attribute of a device; nothing when it cannot be read (or the device is gone).
std::optional<std::string> ReadText(DeviceTree& tree, const DeviceNode& node, const std::string& name);
// Exactly four hexadecimal digits ("5c2e").
std::optional<std::uint16_t> ParseHex16(std::string_view text);
// Decimal digits only.
std::optional<std::uint64_t> ParseDecimal(std::string_view text);
// A USB string descriptor holds at most 126 UTF-16 units, three UTF-8 bytes each.
inline constexpr std::size_t kMaxUsbTextBytes = 378;

// A string a device supplied (the kernel has made it UTF-8): no control characters,
// at most maxBytes long.
bool IsDeviceText(std::string_view text, std::size_t maxBytes);
// A USB device's sysfs name: "usbN" for a root hub, else "bus-port[.port...]".
bool IsUsbPortPath(std::string_view name);

}  // namespace platform
