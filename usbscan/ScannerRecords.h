// What one scan of the USB storage devices holds: adapters (USB devices), their
// storage interfaces (LUNs), the interfaces' volumes, and the volumes' letters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scanner {

enum class InterfaceClass { kNone, kDisk, kCdRom };

// What one drive letter is; letter '_' and driveType 0 when the record is empty.
struct DriveLetterRecord {
    char letter = '_';
    std::string volumeName;  // the volume's node
    int driveType = 0;       // 2 removable, 3 fixed, 5 CD-ROM
    InterfaceClass interfaceClass = InterfaceClass::kNone;

    bool IsEmpty() const { return driveType == 0; }
};

// The identity of one node of the device tree.
struct UsbDeviceRecord {
    std::string id;
    std::string parentId;
    std::string devicePath;   // storage interfaces: "<kind>&ven_<vendor>&prod_<model>#<id>"
    std::string description;  // product text
};

struct UsbVolumeRecord {
    UsbDeviceRecord record;
    unsigned partition = 0;    // 0: a disk without partitions, as a whole
    DriveLetterRecord letter;  // empty when the volume has no letter
    std::string note;          // why it has none
};

struct UsbDiskRecord {
    UsbDeviceRecord record;
    InterfaceClass interfaceClass = InterfaceClass::kDisk;
    std::string vendor, product;  // INQUIRY texts
    std::string driver;           // "usb-storage" or "uas"
    DriveLetterRecord ownLetter;  // the whole interface's letter, when it is one volume
    std::vector<UsbVolumeRecord> volumes;  // its partitions, or the disk as a whole (not a CD-ROM)
};

struct UsbAdapterRecord {
    UsbDeviceRecord record;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string serial;  // upper case
    bool isHub = false;
    std::vector<UsbDiskRecord> disks;  // disk interfaces first, then CD-ROM interfaces

    // Upper-case letters, per interface: its volumes' letters, or its own when it has no
    // volumes. Writes at most max letters and a terminating zero (buffer: max + 1 chars).
    int GetDriveLetters(char* buffer, int max) const;
};

// The adapter's own interfaces of the disk family, told by their INQUIRY identity; the
// vendor and product fields compare without their blank padding ('_' in the path), which
// the platform trims.
bool IsAdapterDevicePath(const std::string& devicePath);

}  // namespace scanner
