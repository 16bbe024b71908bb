// An in-memory device tree: nodes with parents and attributes, for the code that
// needs only a few devices (the node checks of SG_IO and hidraw).
#pragma once

#include <map>

#include "platform/linux/DeviceTree.h"

namespace platform::fakes {

// Leaves syspath empty, since Add works it out from the parent. Nodes without a device file can
// omit the last three arguments.
inline DeviceNode Node(std::string sysname, std::string subsystem, std::string devtype, std::string devnode = "",
                       unsigned major = 0, unsigned minor = 0)
{
    DeviceNode n;
    n.sysname = std::move(sysname);
    n.subsystem = std::move(subsystem);
    n.devtype = std::move(devtype);
    n.devnode = std::move(devnode);
    n.major = major;
    n.minor = minor;
    return n;
}

// Answers lookups by scanning what Add stored, so results come in the order of adding and a
// parent's syspath must be known before its children are added.
class FakeDeviceTree : public DeviceTree {
public:
    // Adds a node under `parent` (a syspath, or empty) and returns its syspath.
    std::string Add(const std::string& parent, DeviceNode node, std::map<std::string, std::string> attributes = {})
    {
        // With an empty parent, "2-1" becomes "/sys/devices/2-1"; a child "hidraw3" of it becomes
        // "/sys/devices/2-1/hidraw3".
        node.syspath = (parent.empty() ? "/sys/devices" : parent) + "/" + node.sysname;
        // Keeps the parent as given, so a top node stores an empty string, which ends the walk in
        // Ancestor.
        parents_[node.syspath] = parent;
        attributes_[node.syspath] = std::move(attributes);
        nodes_.push_back(node);
        return node.syspath;
    }

    // A USB device with its identity attributes.
    std::string AddUsbDevice(const std::string& id, const std::string& vid, const std::string& pid,
                             const std::string& serial)
    {
        // The values end in a newline, as sysfs delivers them, so readers have to strip it. Bus 1
        // and address 7 are the same for all devices added here.
        return Add("", Node(id, "usb", "usb_device"),
                   {{"idVendor", vid + "\n"},
                    {"idProduct", pid + "\n"},
                    {"busnum", "1\n"},
                    {"devnum", "7\n"},
                    {"serial", serial + "\n"}});
    }

    std::vector<DeviceNode> List(const std::string& subsystem, const std::string& devtype) override
    {
        std::vector<DeviceNode> out;
        for (const DeviceNode& n : nodes_) {
            if (n.subsystem == subsystem && (devtype.empty() || n.devtype == devtype)) out.push_back(n);
        }
        return out;
    }

    std::optional<DeviceNode> Ancestor(const std::string& syspath, const std::string& subsystem,
                                       const std::string& devtype) override
    {
        // Starts at the parent, so a node is not its own ancestor. An unknown syspath yields an
        // empty parent and thus no result.
        for (std::string at = parents_[syspath]; !at.empty(); at = parents_[at]) {
            const DeviceNode* n = Find(at);
            if (n && n->subsystem == subsystem && (devtype.empty() || n->devtype == devtype)) return *n;
        }
        return std::nullopt;
    }

    std::optional<DeviceNode> FromDeviceNumber(char, unsigned major, unsigned minor) override
    {
        for (const DeviceNode& n : nodes_) {
            // Nodes without a device file are skipped, as their default numbers 0:0 would
            // otherwise match a lookup of 0:0. The type character is ignored.
            if (!n.devnode.empty() && n.major == major && n.minor == minor) return n;
        }
        return std::nullopt;
    }

    std::optional<std::string> Attribute(const std::string& syspath, const std::string& name) override
    {
        const auto device = attributes_.find(syspath);
        if (device == attributes_.end()) return std::nullopt;
        const auto value = device->second.find(name);
        if (value == device->second.end()) return std::nullopt;
        return value->second;
    }

private:
    // The pointer goes into nodes_ and holds only until the next Add.
    const DeviceNode* Find(const std::string& syspath) const
    {
        for (const DeviceNode& n : nodes_) {
            if (n.syspath == syspath) return &n;
        }
        return nullptr;
    }

    std::vector<DeviceNode> nodes_;
    std::map<std::string, std::string> parents_;
    std::map<std::string, std::map<std::string, std::string>> attributes_;
};

}  // namespace platform::fakes
