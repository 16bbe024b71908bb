/*
 * Builds a picture of the USB devices, their storage LUNs and volumes, and their HID interfaces
 * from the device tree. Walk::Run first collects the USB devices, then indexes the sg, disk and
 * partition nodes by the syspath of the node they belong to, and finally adds LUNs and HID
 * interfaces that refer to devices already collected. An entry with missing or unfit required
 * attributes is dropped without stopping the scan. Mount points come from the table the caller
 * passes in.
 */
#include "platform/linux/TopologyScan.h"

#include <algorithm>
#include <map>

#include "platform/linux/HidReportDescriptor.h"
#include "platform/linux/LeftOutDrive.h"
#include "platform/linux/PipeDescriptors.h"
#include "platform/linux/SysfsValues.h"

namespace platform {
namespace {

// INQUIRY's vendor, product and revision fields are 8, 16 and 4 bytes.
constexpr std::size_t kMaxInquiryText = 16;
constexpr int kDiskType = 0;
constexpr int kCdRomType = 5;

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

bool IsPowerOfTwo(std::uint64_t v)
{
    // v - 1 flips the lowest set bit and those below it: 4096 & 4095 is 0, while 1536 & 1535
    // leaves 1024.
    return v != 0 && (v & (v - 1)) == 0;
}

// Holds the state of one scan. Run moves the result out at its end, so a Walk serves for a single
// Run.
class Walk {
public:
    Walk(DeviceTree& tree, const std::vector<MountEntry>& mounts) : tree_(tree), mounts_(mounts) {}

    ScannedTopology Run()
    {
        // The order matters: AddLun and AddHid look their device up with Device and drop the entry
        // when it is not there yet, and AddLun also needs the index maps filled.
        for (const DeviceNode& n : tree_.List("usb", "usb_device")) AddUsbDevice(n);
        IndexStorageChildren();
        for (const DeviceNode& n : tree_.List("scsi", "scsi_device")) AddLun(n);
        for (const DeviceNode& n : tree_.List("hidraw", "")) AddHid(n);
        return std::move(out_);
    }

private:
    std::optional<std::string> Text(const DeviceNode& n, const std::string& name) { return ReadText(tree_, n, name); }

    std::optional<std::uint64_t> Number(const DeviceNode& n, const std::string& name)
    {
        const auto text = Text(n, name);
        // A missing attribute and one that is not a decimal number look the same to the caller.
        return text ? ParseDecimal(*text) : std::nullopt;
    }

    // An optional device string: "" when absent, nothing when present but unfit.
    std::optional<std::string> UsbText(const DeviceNode& n, const std::string& name)
    {
        auto text = Text(n, name);
        if (!text) return std::string();
        if (!IsDeviceText(*text, kMaxUsbTextBytes)) return std::nullopt;
        return text;
    }

    void AddUsbDevice(const DeviceNode& n)
    {
        if (!IsUsbPortPath(n.sysname)) return;
        UsbDevice d;
        d.id = n.sysname;
        const auto serial = UsbText(n, "serial");
        const auto manufacturer = UsbText(n, "manufacturer");
        const auto product = UsbText(n, "product");
        // No value here means a serial that is present but unfit, since an absent one comes back
        // as "". The note is made just for the overlong case; control characters drop the device
        // without one.
        if (!serial) NoteOverlongSerial(n);
        if (!serial || !manufacturer || !product) return;
        d.serial = *serial;
        d.manufacturer = *manufacturer;
        d.product = *product;
        // The identity is read last: a device that vanished meanwhile fails here.
        const auto vid = Text(n, "idVendor");
        const auto pid = Text(n, "idProduct");
        const auto deviceClass = Text(n, "bDeviceClass");
        if (!vid || !pid || !deviceClass || !ParseHex16(*vid) || !ParseHex16(*pid)) return;
        d.vendorId = *ParseHex16(*vid);
        d.productId = *ParseHex16(*pid);
        d.isHub = *deviceClass == "09";
        d.pipeMaxPacketSizes = Pipes(n);
        // A root hub has no USB device above it, so parentId is not set for it.
        if (const auto parent = tree_.Ancestor(n.syspath, "usb", "usb_device")) d.parentId = parent->sysname;
        out_.topology.devices.push_back(std::move(d));
    }

    void NoteOverlongSerial(const DeviceNode& n)
    {
        // Read again because UsbText does not pass on the text it rejected. 378 bytes are still
        // accepted; 379 lead to a note.
        const auto serial = Text(n, "serial");
        if (!serial || serial->size() <= kMaxUsbTextBytes) return;
        out_.leftOut.push_back(LeftOutDriveName(*serial, n.sysname) + " is left out: its serial is longer than " +
                               std::to_string(kMaxUsbTextBytes) + " bytes");
    }

    // The pipes of the active configuration; none when it cannot be read.
    std::vector<std::uint16_t> Pipes(const DeviceNode& n)
    {
        const auto raw = tree_.Attribute(n.syspath, "descriptors");
        const auto configuration = Number(n, "bConfigurationValue");
        // bConfigurationValue is a single byte in the descriptor, so a larger number cannot match.
        // The device stays in the list, just without pipes.
        if (!raw || !configuration || *configuration > 255) return {};
        return PipeMaxPacketSizes({reinterpret_cast<const std::uint8_t*>(raw->data()), raw->size()},
                                  static_cast<unsigned>(*configuration));
    }

    // The pointer goes into the devices vector and would dangle once that grows; its callers run
    // after the last device has been added.
    const UsbDevice* Device(const std::string& id) const
    {
        for (const UsbDevice& d : out_.topology.devices) {
            if (d.id == id) return &d;
        }
        return nullptr;
    }

    // The sg and block devices of each SCSI device, and the partitions of each disk.
    void IndexStorageChildren()
    {
        for (const DeviceNode& n : tree_.List("scsi_generic", "")) {
            // A child node finds its SCSI device by climbing the tree. The key is that device's
            // syspath, which AddLun has at hand as n.syspath.
            const auto lun = tree_.Ancestor(n.syspath, "scsi", "scsi_device");
            if (lun && !n.devnode.empty()) sgOf_[lun->syspath] = n.devnode;
        }
        for (const DeviceNode& n : tree_.List("block", "disk")) {
            if (const auto lun = tree_.Ancestor(n.syspath, "scsi", "scsi_device")) diskOf_[lun->syspath] = n;
        }
        for (const DeviceNode& n : tree_.List("block", "partition")) {
            // Partitions are filed under the disk, not the LUN, because AddVolumes starts from the
            // disk node.
            if (const auto disk = tree_.Ancestor(n.syspath, "block", "disk")) partitionsOf_[disk->syspath].push_back(n);
        }
    }

    // "host:channel:target:lun", each a number; the unit number in range.
    static std::optional<unsigned> UnitNumber(std::string_view name)
    {
        std::optional<std::uint64_t> last;
        for (int field = 0; field < 4; ++field) {
            const std::size_t colon = name.find(':');
            // Fields 0 to 2 must be followed by a colon and field 3 must not. "6:0:0:1" gives 1;
            // "6:0:1" fails at its third field and "6:0:0:1:2" at its fourth.
            if ((field < 3) == (colon == std::string_view::npos)) return std::nullopt;
            last = ParseDecimal(name.substr(0, colon));
            if (!last) return std::nullopt;
            name.remove_prefix(colon == std::string_view::npos ? name.size() : colon + 1);
        }
        if (*last > kMaxLun) return std::nullopt;
        return static_cast<unsigned>(*last);
    }

    std::optional<std::string> InquiryText(const DeviceNode& n, const std::string& name)
    {
        const auto text = Text(n, name);
        // An absent text is accepted as empty, whereas an unfit one makes AddLun drop the LUN.
        if (!text) return std::string();
        const std::string_view trimmed = Trimmed(*text);
        // INQUIRY texts are printable ASCII.
        const auto printable = [](char c) { return c >= 0x20 && c <= 0x7E; };
        if (trimmed.size() > kMaxInquiryText || !std::all_of(trimmed.begin(), trimmed.end(), printable)) {
            return std::nullopt;
        }
        return std::string(trimmed);
    }

    void AddLun(const DeviceNode& n)
    {
        const auto unit = UnitNumber(n.sysname);
        const auto usbInterface = tree_.Ancestor(n.syspath, "usb", "usb_interface");
        const auto usbDevice = tree_.Ancestor(n.syspath, "usb", "usb_device");
        // Requiring a listed device means a LUN whose USB device was left out is left out too, and
        // usbDeviceId does not point to nothing.
        if (!unit || !usbInterface || !usbDevice || !Device(usbDevice->sysname)) return;
        if (usbInterface->driver != "usb-storage" && usbInterface->driver != "uas") return;
        StorageLun lun;
        lun.id = n.sysname;
        lun.usbDeviceId = usbDevice->sysname;
        lun.lun = *unit;
        lun.driver = usbInterface->driver;
        const auto vendor = InquiryText(n, "vendor");
        const auto model = InquiryText(n, "model");
        const auto revision = InquiryText(n, "rev");
        const auto type = Number(n, "type");
        if (!vendor || !model || !revision || !type || (*type != kDiskType && *type != kCdRomType)) return;
        lun.vendor = *vendor;
        lun.model = *model;
        lun.revision = *revision;
        lun.scsiType = static_cast<int>(*type);
        if (const auto sg = sgOf_.find(n.syspath); sg != sgOf_.end()) lun.sgNode = sg->second;
        const auto disk = diskOf_.find(n.syspath);
        // Without a block device the LUN is still listed, but it has no disk data and no volumes.
        if (disk == diskOf_.end()) {
            out_.topology.luns.push_back(std::move(lun));
            return;
        }
        // An unreadable disk attribute drops the whole LUN, so this has to come before the LUN is
        // stored.
        if (!ReadDisk(disk->second, lun)) return;
        // Copied rather than moved, as AddVolumes still reads lun.
        out_.topology.luns.push_back(lun);
        AddVolumes(lun, disk->second);
    }

    bool ReadDisk(const DeviceNode& disk, StorageLun& lun)
    {
        const auto removable = Text(disk, "removable");
        const auto size = Number(disk, "size");
        const auto blockSize = Number(disk, "queue/logical_block_size");
        if (!removable || !size || !blockSize) return false;
        lun.blockNode = disk.devnode;
        lun.removable = *removable == "1";
        // The kernel counts the size in 512-byte units whatever the block size.
        if (IsPowerOfTwo(*blockSize) && *blockSize >= 512 && *blockSize <= 65536 && *size <= UINT64_MAX / 512) {
            // The bound on size keeps the product below within 64 bits. A size of 8388608 with
            // 4096-byte blocks gives 8388608 * 512 / 4096 = 1048576 sectors. When a check fails,
            // both fields keep their defaults and the LUN stays listed.
            lun.sectorSize = static_cast<unsigned>(*blockSize);
            lun.sectors = *size * 512 / *blockSize;
        }
        return true;
    }

    void AddVolume(const StorageLun& lun, const DeviceNode& node, unsigned partition, int driveType,
                   std::optional<std::uint64_t> diskseq)
    {
        // Returning before either push keeps volumes and volumeKeys the same length; a volume and
        // its key share an index.
        if (node.devnode.empty()) return;
        Volume v;
        v.lunId = lun.id;
        v.node = node.devnode;
        v.partition = partition;
        v.driveType = driveType;
        // Stays empty when just a folder of the file system is mounted, since RootMountPointOf
        // wants the root "/".
        v.mountPoint = RootMountPointOf(mounts_, node.major, node.minor);
        out_.topology.volumes.push_back(std::move(v));
        // Without a readable diskseq the volume still gets an entry, an empty one, to hold its
        // place.
        out_.volumeKeys.push_back(diskseq ? std::optional(VolumeKey{*diskseq, partition}) : std::nullopt);
    }

    // A CD-ROM LUN is one volume; a disk has one per partition, and a removable disk
    // without partitions (or without a medium) is one volume as a whole.
    void AddVolumes(const StorageLun& lun, const DeviceNode& disk)
    {
        const auto diskseq = Number(disk, "diskseq");
        if (lun.scsiType == kCdRomType) return AddVolume(lun, disk, 0, 5, diskseq);
        // The pointers stay good because the partition lists do not change after
        // IndexStorageChildren.
        std::vector<std::pair<unsigned, const DeviceNode*>> partitions;
        for (const DeviceNode& p : partitionsOf_[disk.syspath]) {
            const auto number = Number(p, "partition");
            if (number && *number > 0 && *number <= 0xFFFF) partitions.emplace_back(static_cast<unsigned>(*number), &p);
        }
        // Orders by partition number, so 2 comes before 10 whatever order the tree listed them in.
        std::sort(partitions.begin(), partitions.end());
        const int driveType = lun.removable ? 2 : 3;
        for (const auto& [number, p] : partitions) AddVolume(lun, *p, number, driveType, diskseq);
        // A fixed disk without partitions gets no volume. Partition 0 stands for the whole disk,
        // which is why a partition numbered 0 is not accepted above.
        if (partitions.empty() && lun.removable) AddVolume(lun, disk, 0, driveType, diskseq);
    }

    void AddHid(const DeviceNode& n)
    {
        // The report descriptor belongs to the HID device above the hidraw node, not to the node
        // itself.
        const auto hid = tree_.Ancestor(n.syspath, "hid", "");
        const auto usbDevice = tree_.Ancestor(n.syspath, "usb", "usb_device");
        const UsbDevice* device = usbDevice ? Device(usbDevice->sysname) : nullptr;
        if (n.devnode.empty() || !hid || !device) return;
        const auto descriptor = tree_.Attribute(hid->syspath, "report_descriptor");
        if (!descriptor) return;
        const auto layout =
            ParseHidReportDescriptor({reinterpret_cast<const std::uint8_t*>(descriptor->data()), descriptor->size()});
        if (!layout || !IsUsableHidLayout(*layout)) return;
        HidInterface h;
        h.usbDeviceId = device->id;
        h.node = n.devnode;
        // Identity and serial come from the device entry already checked, so they agree with the
        // devices list.
        h.vendorId = device->vendorId;
        h.productId = device->productId;
        h.serial = device->serial;
        h.inputReportLength = layout->inputLength;
        h.outputReportLength = layout->outputLength;
        h.featureReportLength = layout->featureLength;
        h.usagePage = layout->usagePage;
        h.usage = layout->usage;
        out_.topology.hids.push_back(std::move(h));
    }

    DeviceTree& tree_;
    // Held by reference: the caller's table must outlive the Walk.
    const std::vector<MountEntry>& mounts_;
    ScannedTopology out_;
    // This map and diskOf_ are keyed by the syspath of the SCSI device.
    std::map<std::string, std::string> sgOf_;
    std::map<std::string, DeviceNode> diskOf_;
    // Keyed by the syspath of the disk.
    std::map<std::string, std::vector<DeviceNode>> partitionsOf_;
};

}  // namespace

ScannedTopology ScanTopology(DeviceTree& tree, const std::vector<MountEntry>& mounts)
{
    return Walk(tree, mounts).Run();
}

}  // namespace platform
