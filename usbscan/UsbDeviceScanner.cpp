/*
 * Turns one topology snapshot into a list of USB devices with their storage interfaces, volumes
 * and drive letters, and answers searches over it. Rescan maps letters by volume node first, then
 * adds the USB devices, then hangs each interface under its device, and last drops the devices
 * that do not qualify for the flavour. The searches read only the list that Rescan built, and the
 * pointers they return point into it, so the next Rescan makes them invalid. Letters and serials
 * are stored in upper case, which lets the searches ignore case by raising only the wanted value.
 */
#include "usbscan/UsbDeviceScanner.h"

#include <algorithm>
#include <cctype>

namespace scanner {
namespace {

char Upper(char c)
{
    // toupper is undefined for negative values other than EOF, which a plain char above 127 can
    // be; hence the cast.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

std::string Upper(std::string s)
{
    for (char& c : s) c = Upper(c);
    return s;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && Upper(text.substr(0, prefix.size())) == Upper(prefix);
}

// INQUIRY pads its vendor and product fields with blanks, which a path shows as '_' and
// the platform trims: the field without them.
std::string Unpadded(std::string field)
{
    // For a field of nothing but '_' the search gives npos, and npos + 1 wraps to 0, so the whole
    // field is erased.
    field.erase(field.find_last_not_of('_') + 1);
    return field;
}

// Blanks inside INQUIRY texts become '_', as in the hardware ids they mirror.
std::string IdText(const std::string& s)
{
    std::string out = s;
    std::replace(out.begin(), out.end(), ' ', '_');
    return out;
}

InterfaceClass ClassOfType(int driveType)
{
    switch (driveType) {
    case 2:
    case 3: return InterfaceClass::kDisk;
    case 5: return InterfaceClass::kCdRom;
    default: return InterfaceClass::kNone;
    }
}

// Type 5 is left out, so a CD-ROM letter alone does not make Keeps hold on to a device.
bool HasDiskLetterType(const DriveLetterRecord& r)
{
    return r.driveType == 2 || r.driveType == 3 || r.driveType == 6;
}

}  // namespace

int UsbAdapterRecord::GetDriveLetters(char* buffer, int max) const
{
    // With max 0 or less not even the terminating zero is written.
    if (buffer == nullptr || max <= 0) return 0;
    int count = 0;
    const auto put = [&](const DriveLetterRecord& r) {
        // Letters beyond max are dropped, which keeps buffer[max] free for the zero: E, F and G
        // with max 2 give "EF" and the zero at index 2.
        if (count < max && !r.IsEmpty()) buffer[count++] = Upper(r.letter);
    };
    for (const UsbDiskRecord& disk : disks) {
        if (disk.volumes.empty()) {
            put(disk.ownLetter);
        } else {
            for (const UsbVolumeRecord& v : disk.volumes) put(v.letter);
        }
    }
    buffer[count] = '\0';
    return count;
}

bool IsAdapterDevicePath(const std::string& devicePath)
{
    struct Identity {
        const char* kind;
        const char* vendor;
        const char* product;
    };
    // As the adapter's paths begin: "cdrom&ven_virtual&prod_dbrom#", "disk&ven_oem_&prod_ext_hard_disk#".
    static constexpr Identity kAdapter[] = {{"cdrom", "virtual", "dbrom"}, {"disk", "oem_", "ext_hard_disk"}};
    const std::size_t end = devicePath.find('#');
    if (end == std::string::npos) return false;
    const std::string head = Upper(devicePath.substr(0, end));
    for (const Identity& id : kAdapter) {
        const std::string kind = Upper(id.kind) + "&VEN_";
        // The search starts behind the kind prefix; a head shorter than that gives npos, so the
        // substr calls below stay in range. For "disk&ven_oem_&prod_ext_hard_disk#" the prefix
        // takes 9 characters, "&PROD_" is found at 13, and the vendor is the 4 characters "OEM_",
        // compared as "OEM".
        const std::size_t product = head.find("&PROD_", kind.size());
        if (!StartsWithNoCase(head, kind) || product == std::string::npos) continue;
        const std::string vendor = head.substr(kind.size(), product - kind.size());
        if (Unpadded(vendor) == Unpadded(Upper(id.vendor)) &&
            Unpadded(head.substr(product + 6)) == Unpadded(Upper(id.product))) {
            return true;
        }
    }
    return false;
}

UsbDeviceScanner::UsbDeviceScanner(platform::UsbTopology& topology, Flavour flavour)
    : topology_(topology), flavour_(flavour)
{
}

bool UsbDeviceScanner::Rescan()
{
    // Cleared before the snapshot is taken, so a failed call leaves an empty or partly built list,
    // never the previous one.
    devices_.clear();
    letterMap_.clear();
    platform::Topology topology;
    if (topology_.Snapshot(topology) != 0) return false;
    MapDriveLetters(topology);
    for (const platform::UsbDevice& device : topology.devices) AddUsbDevice(device);
    // Disk interfaces first, then CD-ROM interfaces, as the program orders letters.
    for (const int type : {0, 5}) {
        // Interfaces of any other SCSI type are passed over without failing the scan.
        for (const platform::StorageLun& lun : topology.luns) {
            if (lun.scsiType == type && !AddDisk(lun, topology)) return false;
        }
    }
    LinkDisksToAdapters();
    return true;
}

void UsbDeviceScanner::MapDriveLetters(const platform::Topology& topology)
{
    for (const platform::Volume& v : topology.volumes) {
        // Volumes without a letter stay out of the map, so AddDisk reads a missing node as "no
        // letter".
        if (v.letter == '\0') continue;
        DriveLetterRecord r;
        r.letter = Upper(v.letter);
        r.volumeName = v.node;
        r.driveType = v.driveType;
        r.interfaceClass = ClassOfType(v.driveType);
        letterMap_[v.node] = r;
    }
}

void UsbDeviceScanner::AddUsbDevice(const platform::UsbDevice& device)
{
    UsbAdapterRecord a;
    a.record.id = device.id;
    a.record.parentId = device.parentId;
    a.record.devicePath = device.id;
    a.record.description = device.product;
    a.vendorId = device.vendorId;
    a.productId = device.productId;
    a.serial = Upper(device.serial);
    a.isHub = device.isHub;
    devices_.push_back(std::move(a));
}

// The pointer goes into devices_ and would dangle once that vector grows or shrinks; AddDisk may
// use it because Rescan adds all devices before the first interface.
UsbAdapterRecord* UsbDeviceScanner::AdapterOf(const std::string& usbDeviceId)
{
    for (UsbAdapterRecord& a : devices_) {
        if (a.record.id == usbDeviceId) return &a;
    }
    return nullptr;
}

// False ends the whole Rescan; true means the interface was added or deliberately skipped.
bool UsbDeviceScanner::AddDisk(const platform::StorageLun& lun, const platform::Topology& topology)
{
    UsbAdapterRecord* adapter = AdapterOf(lun.usbDeviceId);
    if (adapter == nullptr || (flavour_ == Flavour::kProgram && adapter->isHub)) {
        // A storage interface without its USB device: the snapshot is incomplete.
        return flavour_ == Flavour::kDiskFamily && lun.driver == "uas";
    }
    UsbDiskRecord d;
    d.interfaceClass = lun.scsiType == 5 ? InterfaceClass::kCdRom : InterfaceClass::kDisk;
    d.record.id = lun.id;
    d.record.parentId = lun.usbDeviceId;
    // Vendor "OEM " and model "Ext Hard Disk" give "disk&ven_OEM_&prod_Ext_Hard_Disk#" and the id,
    // the form that IsAdapterDevicePath takes apart.
    d.record.devicePath = std::string(lun.scsiType == 5 ? "cdrom" : "disk") + "&ven_" + IdText(lun.vendor) +
                          "&prod_" + IdText(lun.model) + "#" + lun.id;
    d.record.description = lun.model;
    d.vendor = lun.vendor;
    d.product = lun.model;
    d.driver = lun.driver;
    for (const platform::Volume& v : topology.volumes) {
        if (v.lunId != lun.id) continue;
        const auto letter = letterMap_.find(v.node);
        // A disk without partitions gets its letter twice, in ownLetter and in its one volume.
        // Readers of letters therefore look at ownLetter only when volumes is empty, or the letter
        // would be counted twice.
        if (v.partition == 0) {
            if (letter != letterMap_.end()) d.ownLetter = letter->second;
            // A CD-ROM's letter is its interface's own; a disk without partitions is one
            // volume as a whole, which a search by letter or ids returns.
            if (d.interfaceClass == InterfaceClass::kCdRom) continue;
        }
        UsbVolumeRecord vol;
        vol.record.id = v.node;
        vol.record.parentId = lun.id;
        vol.record.devicePath = v.node;
        vol.partition = v.partition;
        if (letter != letterMap_.end()) {
            vol.letter = letter->second;
        } else {
            vol.note = "no drive letter for " + v.node;
        }
        d.volumes.push_back(std::move(vol));
    }
    adapter->disks.push_back(std::move(d));
    return true;
}

bool UsbDeviceScanner::Keeps(const UsbAdapterRecord& adapter) const
{
    for (const UsbDiskRecord& d : adapter.disks) {
        if (HasDiskLetterType(d.ownLetter)) return true;
        // A partitioned disk has no letter of its own, so this flavour keeps it whatever its
        // partitions have; an interface of a CD-ROM without a letter passes as well.
        if (flavour_ == Flavour::kDiskFamily && d.ownLetter.IsEmpty()) return true;
        for (const UsbVolumeRecord& v : d.volumes) {
            if (HasDiskLetterType(v.letter)) return true;
        }
    }
    return false;
}

// Must run after the last AddDisk: a device without interfaces never passes Keeps, so an earlier
// call would empty the list.
void UsbDeviceScanner::LinkDisksToAdapters()
{
    std::erase_if(devices_, [this](const UsbAdapterRecord& a) { return !Keeps(a); });
}

const UsbAdapterRecord* UsbDeviceScanner::FindByDriveLetter(char letter, const UsbDiskRecord** disk,
                                                            const UsbVolumeRecord** volume) const
{
    const char wanted = Upper(letter);
    for (const UsbAdapterRecord& a : devices_) {
        for (const UsbDiskRecord& d : a.disks) {
            // The out parameters are optional and are written only on a match; after a null result
            // they hold what the caller put there.
            const auto found = [&](const UsbVolumeRecord* v) {
                if (disk) *disk = &d;
                if (volume) *volume = v;
                return &a;
            };
            if (d.volumes.empty()) {
                // The IsEmpty test matters because an empty record carries the letter '_', which a
                // search for '_' would otherwise match.
                if (!d.ownLetter.IsEmpty() && d.ownLetter.letter == wanted) return found(nullptr);
                continue;
            }
            for (const UsbVolumeRecord& v : d.volumes) {
                if (!v.letter.IsEmpty() && v.letter.letter == wanted) return found(&v);
            }
        }
    }
    return nullptr;
}

const UsbAdapterRecord* UsbDeviceScanner::FindByIds(std::uint16_t vendorId, std::uint16_t productId,
                                                    const std::string& serial, const UsbDiskRecord** disk,
                                                    const UsbVolumeRecord** volume) const
{
    for (const UsbAdapterRecord& a : devices_) {
        if (vendorId != 0 && a.vendorId != vendorId) continue;
        if (productId != 0 && a.productId != productId) continue;
        if (!serial.empty() && Upper(serial) != a.serial) continue;
        if (a.disks.empty()) continue;
        // Rescan adds disk interfaces before CD-ROM ones, so this is a disk whenever the device
        // has one. Its volume may have no letter, and is null for a CD-ROM.
        const UsbDiskRecord& first = a.disks.front();
        if (disk) *disk = &first;
        if (volume) *volume = first.volumes.empty() ? nullptr : &first.volumes.front();
        return &a;
    }
    return nullptr;
}

}  // namespace scanner
