/*
 * Checks a topology snapshot in one pass over its devices, LUNs, volumes and HID interfaces, and
 * hands each rule to Require with a text that names it. The order of the loops matters: the device
 * ids gathered first are what LUNs and HID interfaces must refer to, and the LUN ids gathered next
 * are what volumes must refer to. The snapshot is only read, and nothing is returned.
 */
#include "fuzz/TopologyPromises.h"

#include <set>
#include <string>

#include "fuzz/Require.h"

namespace fuzz {
namespace {

// Refuses 0x00 to 0x1F and 0x7F. Without the cast, UTF-8 bytes from 0x80 on would be negative
// where char is signed and be taken for control characters.
bool NoControlCharacters(const std::string& text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return true;
}

}  // namespace

void RequireSoundTopology(const platform::Topology& t)
{
    std::set<std::string> devices, luns, hidNodes;
    std::set<char> letters;
    for (const platform::UsbDevice& d : t.devices) {
        // insert(...).second is false for an id already in the set, so one call both records the
        // id and finds a duplicate.
        Require(!d.id.empty() && devices.insert(d.id).second, "device ids are unique");
        Require(d.parentId.empty() || devices.count(d.parentId) == 1, "a parent comes before its children");
        Require(NoControlCharacters(d.serial) && NoControlCharacters(d.manufacturer) && NoControlCharacters(d.product),
                "device strings hold no control characters");
        // A string descriptor has at most 255 bytes, 2 of them header: the 253 left hold 126 whole
        // UTF-16 units, at up to 3 bytes of UTF-8 each, 378.
        Require(d.serial.size() <= 378 && d.manufacturer.size() <= 378 && d.product.size() <= 378,
                "device strings fit a string descriptor");
    }
    for (const platform::StorageLun& l : t.luns) {
        Require(!l.id.empty() && luns.insert(l.id).second, "LUN ids are unique");
        Require(devices.count(l.usbDeviceId) == 1, "a LUN belongs to a listed device");
        Require(l.lun <= 15, "LUN numbers are those GET MAX LUN allows");
        Require(l.scsiType == 0 || l.scsiType == 5, "a LUN is a disk or a CD-ROM");
        Require(l.vendor.size() <= 16 && l.model.size() <= 16 && l.revision.size() <= 16,
                "INQUIRY texts fit their fields");
        Require(NoControlCharacters(l.vendor) && NoControlCharacters(l.model) && NoControlCharacters(l.revision),
                "INQUIRY texts hold no control characters");
        // 0 is let through. Otherwise n & (n - 1) clears the lowest set bit and leaves 0 only for
        // a power of two: 4096 & 4095 is 0, 1536 & 1535 is 1024.
        Require(l.sectorSize == 0 || (l.sectorSize >= 512 && l.sectorSize <= 65536 && (l.sectorSize & (l.sectorSize - 1)) == 0),
                "a sector size is a power of two from 512 on");
    }
    for (const platform::Volume& v : t.volumes) {
        Require(luns.count(v.lunId) == 1, "a volume is on a listed LUN");
        Require(!v.node.empty(), "a volume has a node");
        Require(v.driveType == 2 || v.driveType == 3 || v.driveType == 5, "a drive type is 2, 3 or 5");
        Require(v.letter == '\0' || (v.letter >= 'D' && v.letter <= 'Z'), "letters are D to Z");
        // Volumes without a letter stay out of the set, so several may lack one.
        if (v.letter != '\0') Require(letters.insert(v.letter).second, "no two volumes share a letter");
    }
    for (const platform::HidInterface& h : t.hids) {
        Require(devices.count(h.usbDeviceId) == 1, "a HID interface belongs to a listed device");
        Require(!h.node.empty() && hidNodes.insert(h.node).second, "HID nodes are unique");
        // A length of 1 is refused for all three kinds, and 0 is allowed for the feature report
        // alone.
        Require(h.inputReportLength >= 2 && h.outputReportLength >= 2 && h.featureReportLength != 1,
                "input and output reports carry data, and a feature report is absent or carries data");
        Require(h.inputReportLength <= 0xFFFF && h.outputReportLength <= 0xFFFF && h.featureReportLength <= 0xFFFF,
                "report lengths fit 16 bits");
    }
}

}  // namespace fuzz
