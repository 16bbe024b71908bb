// The kernel's device tree as sysfs and udev show it: what the topology is built from.
// A device may vanish between any two calls; every lookup then gives nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct DeviceNode {
    std::string syspath;
    std::string sysname;
    std::string subsystem;
    std::string devtype;
    std::string driver;
    std::string devnode;  // "/dev/..." or empty
    unsigned major = 0;
    unsigned minor = 0;
};

class DeviceTree {
public:
    virtual ~DeviceTree() = default;
    // The present devices of a subsystem (of that devtype unless it is empty), by syspath.
    virtual std::vector<DeviceNode> List(const std::string& subsystem, const std::string& devtype) = 0;
    // The nearest ancestor (not the device itself) of that subsystem and devtype.
    virtual std::optional<DeviceNode> Ancestor(const std::string& syspath, const std::string& subsystem,
                                               const std::string& devtype) = 0;
    // The device behind a character ('c') or block ('b') device number.
    virtual std::optional<DeviceNode> FromDeviceNumber(char type, unsigned major, unsigned minor) = 0;
    // A sysfs attribute's bytes as the kernel gives them (a text ends with a newline).
    virtual std::optional<std::string> Attribute(const std::string& syspath, const std::string& name) = 0;
};

}  // namespace platform
