// The sysfs attributes and device names of one USB drive (its identity strings, its
// descriptors and active configuration, the SCSI device's INQUIRY texts and type, the
// disk's sizes and partitions, the HID report descriptor), walked by the Linux backend's
// topology scan.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzInput.h"
#include "fuzz/Require.h"
#include "fuzz/TopologyPromises.h"
#include "platform/linux/TopologyScan.h"
#include "tests/platform/linux/FakeDeviceTree.h"

namespace {

using platform::fakes::FakeDeviceTree;
using platform::fakes::Node;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput in(data, size);
    FakeDeviceTree tree;
    // Names first: the order of a call's arguments is unspecified, a braced list's is not.
    const std::string usbName = in.TextPart();
    const std::string lunName = in.TextPart();
    // Taken into a variable before the braced list, since its length is needed again for the bound
    // on pipes below.
    const std::string descriptors = in.TextPart();
    // Add returns the string by which later nodes name their parent, so the tree is built from the
    // top down: USB device, interface, LUN, disk, partitions. The attributes are read in the order
    // they are listed; moving a line changes which part of the input each one gets.
    const std::string usb = tree.Add("", Node(usbName, "usb", "usb_device"),
                                     {{"serial", in.TextPart()},
                                      {"manufacturer", in.TextPart()},
                                      {"product", in.TextPart()},
                                      {"idVendor", in.TextPart()},
                                      {"idProduct", in.TextPart()},
                                      {"bDeviceClass", in.TextPart()},
                                      {"bConfigurationValue", in.TextPart()},
                                      {"descriptors", descriptors}});
    // The interface's name and driver are fixed, while the names of the device above it and the
    // LUN below it come from the input.
    platform::DeviceNode storage = Node("1-1:1.0", "usb", "usb_interface");
    storage.driver = "usb-storage";
    const std::string interface = tree.Add(usb, storage);
    const std::string lun = tree.Add(interface, Node(lunName, "scsi", "scsi_device"),
                                     {{"vendor", in.TextPart()},
                                      {"model", in.TextPart()},
                                      {"rev", in.TextPart()},
                                      {"type", in.TextPart()}});
    tree.Add(lun, Node("sg2", "scsi_generic", "", "/dev/sg2"));
    const std::string disk = tree.Add(lun, Node("sdb", "block", "disk", "/dev/sdb", 8, 16),
                                      {{"removable", in.TextPart()},
                                       {"size", in.TextPart()},
                                       {"queue/logical_block_size", in.TextPart()},
                                       {"diskseq", in.TextPart()}});
    // Each partition takes its own number text from the input, so the two may differ, agree or
    // make no sense.
    for (const char* name : {"sdb1", "sdb2"}) {
        tree.Add(disk, Node(name, "block", "partition", std::string("/dev/") + name, 8, 17),
                 {{"partition", in.TextPart()}});
    }
    // Rest() takes all that the other reads left over, so the report descriptor has to be the last
    // thing read. The HID node hangs on the same interface as the LUN.
    const std::string hid = tree.Add(interface, Node("0003:5C2E:6000.0001", "hid", ""),
                                     {{"report_descriptor", fuzz::AsText(in.Rest())}});
    tree.Add(hid, Node("hidraw0", "hidraw", "", "/dev/hidraw0"));

    const platform::ScannedTopology scan = platform::ScanTopology(tree, {});
    // The keys are held in a list apart from the volumes, so the two sizes have to agree.
    fuzz::Require(scan.volumeKeys.size() == scan.topology.volumes.size(), "one letter-table key per volume");
    fuzz::RequireSoundTopology(scan.topology);
    for (const platform::UsbDevice& d : scan.topology.devices) {
        // An endpoint descriptor takes at least 7 bytes, so 20 bytes of descriptors can give at
        // most 20 / 7 = 2 pipes. The tree holds one USB device, so the whole text is its own.
        fuzz::Require(d.pipeMaxPacketSizes.size() <= descriptors.size() / 7, "each pipe is an endpoint descriptor read");
    }
    // Bytes from 0x80 on fail whether char is signed or not: as negative numbers they are below
    // 0x20, as positive ones above 0x7E.
    const auto printable = [](char c) { return c >= 0x20 && c <= 0x7E; };
    for (const std::string& line : scan.leftOut) {
        // Line breaks are below 0x20, so this also keeps device text from splitting a line. An
        // empty line passes, and so does one of exactly 256 characters.
        fuzz::Require(line.size() <= 256 && std::all_of(line.begin(), line.end(), printable),
                      "a left-out line is one short line of printable ASCII");
    }
    return 0;
}
