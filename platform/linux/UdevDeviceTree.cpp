/*
 * Answers questions about the device tree with libudev and copies each result into a plain
 * DeviceNode, so nothing that libudev owns leaves these methods. List, Ancestor and
 * FromDeviceNumber share the one udev context and hold the mutex for the whole call. Attribute
 * reads the sysfs file directly, touches no context and takes no lock. A lookup that fails gives
 * an empty list or nullopt.
 */
#include "platform/linux/UdevDeviceTree.h"

#include <fcntl.h>
#include <libudev.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>

#include "platform/linux/FileHandle.h"

namespace platform {
namespace {

// Sysfs attributes we read are small; a report descriptor is at most 4 KiB.
constexpr std::size_t kMaxAttributeBytes = 64 * 1024;

struct DeviceUnref {
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
using DevicePtr = std::unique_ptr<udev_device, DeviceUnref>;

struct EnumerateUnref {
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
};
using EnumeratePtr = std::unique_ptr<udev_enumerate, EnumerateUnref>;

// libudev returns null for a property the device lacks, and a std::string must not be built from
// null; such a field becomes empty.
std::string Text(const char* s)
{
    return s ? s : "";
}

// The strings belong to the udev_device, so they are copied before the caller drops its reference.
// A device without a node has number 0, which gives major 0 and minor 0.
DeviceNode NodeOf(udev_device* d)
{
    DeviceNode node;
    node.syspath = Text(udev_device_get_syspath(d));
    node.sysname = Text(udev_device_get_sysname(d));
    node.subsystem = Text(udev_device_get_subsystem(d));
    node.devtype = Text(udev_device_get_devtype(d));
    node.driver = Text(udev_device_get_driver(d));
    node.devnode = Text(udev_device_get_devnode(d));
    const dev_t number = udev_device_get_devnum(d);
    node.major = major(number);
    node.minor = minor(number);
    return node;
}

}  // namespace

std::unique_ptr<UdevDeviceTree> UdevDeviceTree::Create()
{
    struct udev* context = udev_new();
    if (!context) return nullptr;
    return std::make_unique<UdevDeviceTree>(context);
}

UdevDeviceTree::~UdevDeviceTree()
{
    udev_unref(udev_);
}

std::vector<DeviceNode> UdevDeviceTree::List(const std::string& subsystem, const std::string& devtype)
{
    // Declared before the udev objects, so it is destroyed after them: their unref calls still run
    // under the lock.
    const std::lock_guard lock(mutex_);
    std::vector<DeviceNode> nodes;
    const EnumeratePtr scan(udev_enumerate_new(udev_));
    if (!scan || udev_enumerate_add_match_subsystem(scan.get(), subsystem.c_str()) < 0) return nodes;
    // An empty devtype matches every type in the subsystem.
    if (!devtype.empty() && udev_enumerate_add_match_property(scan.get(), "DEVTYPE", devtype.c_str()) < 0) return nodes;
    if (udev_enumerate_scan_devices(scan.get()) < 0) return nodes;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan.get())) {
        // A device can vanish between the scan and this lookup; it is then skipped and the rest
        // are still listed.
        const DevicePtr device(udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry)));
        if (device) nodes.push_back(NodeOf(device.get()));
    }
    // Plain byte order, not numeric: a path ending in "1-10" comes before one ending in "1-2".
    std::sort(nodes.begin(), nodes.end(),
              [](const DeviceNode& a, const DeviceNode& b) { return a.syspath < b.syspath; });
    return nodes;
}

std::optional<DeviceNode> UdevDeviceTree::Ancestor(const std::string& syspath, const std::string& subsystem,
                                                   const std::string& devtype)
{
    const std::lock_guard lock(mutex_);
    const DevicePtr device(udev_device_new_from_syspath(udev_, syspath.c_str()));
    if (!device) return std::nullopt;
    // The parent belongs to the child's reference.
    udev_device* parent = udev_device_get_parent_with_subsystem_devtype(device.get(), subsystem.c_str(),
                                                                        devtype.empty() ? nullptr : devtype.c_str());
    if (!parent) return std::nullopt;
    return NodeOf(parent);
}

std::optional<DeviceNode> UdevDeviceTree::FromDeviceNumber(char type, unsigned major, unsigned minor)
{
    const std::lock_guard lock(mutex_);
    const DevicePtr device(udev_device_new_from_devnum(udev_, type, makedev(major, minor)));
    if (!device) return std::nullopt;
    return NodeOf(device.get());
}

std::optional<std::string> UdevDeviceTree::Attribute(const std::string& syspath, const std::string& name)
{
    // Read as a file, not through udev's attribute cache: a report descriptor is binary.
    if (name.empty() || name.find("..") != std::string::npos) return std::nullopt;
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, as sysfs
    // entries like "driver" are; those give nullopt.
    const FileHandle fd(SystemCalls(), SystemCalls().Open(syspath + "/" + name, O_RDONLY | O_NOFOLLOW));
    if (!fd.IsOpen()) return std::nullopt;
    std::string bytes(kMaxAttributeBytes, '\0');
    std::size_t got = 0;
    // A read may return less than was asked, so reading goes on until end of file or a full
    // buffer. For a file holding "1234" and a newline, the first read gives 5, the next 0, and the
    // buffer shrinks to 5 bytes. An error discards what was already read.
    for (ssize_t n; got < bytes.size() &&
                    (n = SystemCalls().Read(
                         fd.Get(), {reinterpret_cast<std::uint8_t*>(bytes.data()) + got, bytes.size() - got})) != 0;) {
        if (n < 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace platform
