// The device tree through libudev, over whatever /sys is (umockdev's in tests). One
// udev context must not be used by two threads at once: calls take turns.
#pragma once

#include <memory>
#include <mutex>

#include "platform/linux/DeviceTree.h"

struct udev;

namespace platform {

class UdevDeviceTree final : public DeviceTree {
public:
    // Null when libudev cannot start.
    static std::unique_ptr<UdevDeviceTree> Create();
    // Takes over the context.
    explicit UdevDeviceTree(struct udev* context) : udev_(context) {}
    UdevDeviceTree(const UdevDeviceTree&) = delete;
    UdevDeviceTree& operator=(const UdevDeviceTree&) = delete;
    ~UdevDeviceTree() override;

    std::vector<DeviceNode> List(const std::string& subsystem, const std::string& devtype) override;
    std::optional<DeviceNode> Ancestor(const std::string& syspath, const std::string& subsystem,
                                       const std::string& devtype) override;
    std::optional<DeviceNode> FromDeviceNumber(char type, unsigned major, unsigned minor) override;
    std::optional<std::string> Attribute(const std::string& syspath, const std::string& name) override;

private:
    std::mutex mutex_;
    struct udev* udev_;
};

}  // namespace platform
